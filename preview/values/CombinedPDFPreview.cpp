/*
 * Bounds-checked page lookups: an index that is negative or past the end of its list yields none
 * or a shared empty list, which keeps the returned reference valid.
 */
#include "CombinedPDFPreview.h"

namespace quorvane {

std::optional<std::string> CombinedPDFPreview::original(int index) const {
    if (index < 0 || index >= static_cast<int>(originals.size())) return std::nullopt;
    return originals[static_cast<size_t>(index)];
}

const std::vector<PreviewComparison>& CombinedPDFPreview::comparisonsOf(int index) const {
    static const std::vector<PreviewComparison> none;
    if (index < 0 || index >= static_cast<int>(comparisons.size())) return none;
    return comparisons[static_cast<size_t>(index)];
}

}  // namespace quorvane
