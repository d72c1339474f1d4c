/*
 * Copies originals into a new work folder, naming them by position so that equal file names from
 * different folders cannot collide.
 */
#include "PreviewOriginalSnapshots.h"

#include "FileCopy.h"
#include "Paths.h"

namespace quorvane {

std::shared_ptr<PreviewOriginalSnapshots> PreviewOriginalSnapshots::make(
    const std::vector<std::string>& originals, const std::string& parent) {
    if (originals.empty()) return nullptr;
    auto folder = WorkFolder::make(parent, kOriginalPreviewPrefix);
    if (!folder) return nullptr;
    // From here the object owns the folder.
    std::shared_ptr<PreviewOriginalSnapshots> snapshots(new PreviewOriginalSnapshots(std::move(*folder)));
    for (size_t i = 0; i < originals.size(); ++i) {
        std::string name = std::to_string(i);
        std::string extension = pathExtension(originals[i]);
        if (!extension.empty()) name += "." + extension;
        std::string copy = appendPathComponent(snapshots->directory(), name);
        // A nonzero result means no copy, so the path gets no map entry and the loop goes on.
        if (cloneOrCopyFile(originals[i], copy) != 0) continue;
        snapshots->files_[originals[i]] = copy;
    }
    return snapshots;
}

}  // namespace quorvane
