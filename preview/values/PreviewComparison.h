// One compressed output that the zoom preview can set beside the original image.
#ifndef QV_PREVIEW_PREVIEWCOMPARISON_H
#define QV_PREVIEW_PREVIEWCOMPARISON_H

#include <optional>
#include <string>

#include "OutputFormat.h"

namespace quorvane {

// A value, equal when all three fields are equal: the same file in the same
// format for another page is another comparison.
struct PreviewComparison {
    // The output file (an absolute path).
    std::string url;
    // Its output format.
    OutputFormat format = OutputFormat::png;
    // The document page this output belongs to (a page image exported from a PDF or
    // AI file), from 0; none for an output of the whole file.
    std::optional<int> pageIndex;

    bool operator==(const PreviewComparison&) const = default;
};

}  // namespace quorvane

#endif
