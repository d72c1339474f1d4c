// The page whose images the zoom preview has loaded or is loading.
#ifndef QV_PREVIEW_PREVIEWPAGE_H
#define QV_PREVIEW_PREVIEWPAGE_H

#include <optional>
#include <string>

namespace quorvane {

// A value, equal when all three fields are equal: the same file and index as a
// page of the merged PDF is another page.
struct PreviewPage {
    // The file read as the original image (an absolute path); none when there is
    // none (the original was replaced and no copy exists).
    std::optional<std::string> source;
    // Zero-based page index; 0 for a single image.
    int index = 0;
    // The page is a page of the merged PDF.
    bool combined = false;

    bool operator==(const PreviewPage&) const = default;
};

}  // namespace quorvane

#endif
