// The replacement path of one image in a batch: the image's other formats are
// compressed into the normal output folder, then its own family into the private
// work folder of replaceOriginal, which swaps the result in when every check holds.
#ifndef QUORVANE_REPLACEMENT_IN_BATCH_H
#define QUORVANE_REPLACEMENT_IN_BATCH_H

#include <cstdint>
#include <set>
#include <vector>

#include "BatchRequest.h"
#include "ReplaceOriginal.h"

namespace quorvane {

// The placement of a deferred offer for this image: the batch's output root, or
// the default "压缩结果" folder (then usesDefaultOutput is set).
ReplacementPlacement batchPlacement(const Vanto& vanto, const std::optional<std::string>& outputRoot);

// For an image whose formats contain its own family. The producer handed to
// replaceOriginal first compresses the other formats (normal output root, the
// batch's callbacks when there are two or more of them or the image is a
// document), then, unless the batch was stopped, the family into the work folder.
// When the replacement was refused before the producer ran, the other formats are
// still compressed (unless the batch was stopped). The result lists the
// replacement's exports, then the other formats'; note, deferred offer,
// not-shrunk flag and preview copy come from the replacement. A single link is
// required of the original when images may run side by side (limit >= 2).
VantoResult replaceInBatch(size_t index, const Vanto& vanto, OutputFormat family,
                           const std::vector<OutputFormat>& formats, const BatchRequest& request,
                           uint32_t threads, const std::set<size_t>& documentIndices,
                           const BatchCallbacks& callbacks, int limit, const CompressionServices& services);

}  // namespace quorvane

#endif
