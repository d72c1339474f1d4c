// Whether a set of queued files are all intact files of one single format, so that
// the queue can preselect that output format.
#ifndef QUORVANE_SOURCE_FORMAT_PROBE_H
#define QUORVANE_SOURCE_FORMAT_PROBE_H

#include <optional>
#include <string>
#include <vector>

#include "OutputFormat.h"
#include "Vanto.h"

namespace quorvane {

// png, jpg or webp when every file has that kind by name and passes the checks
// (non-empty, detected type, one complete image, end marker, and for PNG and WebP a
// full decode check); pdf when every file is a document by name; else nothing.
std::optional<OutputFormat> commonSourceFormat(const std::vector<Vanto>& vantos);

// Whether the file ends with the end marker of the format: png the empty IEND chunk,
// jpg FF D9; webp always true; pdf false. Any read error: false.
bool hasCompleteTrailer(const std::string& path, OutputFormat format);

}  // namespace quorvane

#endif
