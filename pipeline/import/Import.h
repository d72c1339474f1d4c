// Import of dropped, opened or named files and folders: folders are walked (hidden
// files, symbolic links inside folders and the program's own output folders are
// skipped), each recognised file becomes a Vanto with the folder it was found in,
// and the files of each folder come out in the file manager's order.
#ifndef QUORVANE_IMPORT_H
#define QUORVANE_IMPORT_H

#include <optional>
#include <string>
#include <vector>

#include "ImportResult.h"

namespace quorvane {

enum class OutputFormat;

// Never fails: an item that cannot be used (unreadable, unsupported, a folder that
// gives nothing, a walk error) counts in `skipped`. outputRoot keeps the chosen
// output folder's format folders out of the walk.
ImportResult importItems(const std::vector<std::string>& paths, const std::optional<std::string>& outputRoot);

// The file manager's order of two paths: case-insensitive, digit runs compared by
// their value; < 0, 0 or > 0.
int finderCompare(const std::string& a, const std::string& b);

// Sorts paths in the file manager's order; equal-comparing paths fall back to the
// plain string order, identical ones keep their order.
void sortInFinderOrder(std::vector<Vanto>& vantos);

}  // namespace quorvane

#endif
