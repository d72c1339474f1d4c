// What the zoom preview needs to page through a merged PDF: one page per image
// merged into it.
#ifndef QV_PREVIEW_COMBINEDPDFPREVIEW_H
#define QV_PREVIEW_COMBINEDPDFPREVIEW_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PreviewComparison.h"
#include "PreviewOriginalSnapshots.h"

namespace quorvane {

// A value. The two lists of a well-formed value have one element per page; the
// accessors below read a page beyond them as a page without original and without
// comparisons, so a short list is never read out of range.
struct CombinedPDFPreview {
    // Per page, the file read as that page's original image; none when no original
    // is available.
    std::vector<std::optional<std::string>> originals;
    // Per page, the outputs offered for comparison: first the merged PDF itself,
    // then the page source's own outputs other than PDF.
    std::vector<std::vector<PreviewComparison>> comparisons;
    // The page of the queued image the preview was opened for.
    int startPage = 0;
    // Private copies of merged originals; held only to keep them on disk while the
    // preview shows them (null when there are none).
    std::shared_ptr<PreviewOriginalSnapshots> snapshots;

    // The number of pages: the count of `originals`.
    int pageCount() const { return static_cast<int>(originals.size()); }
    // The original of page `index`; none outside `originals`.
    std::optional<std::string> original(int index) const;
    // The comparisons of page `index`; an empty list outside `comparisons`.
    const std::vector<PreviewComparison>& comparisonsOf(int index) const;

    // Equal when the lists and the start page are equal and both hold the same
    // snapshots object (or none).
    bool operator==(const CombinedPDFPreview&) const = default;
};

}  // namespace quorvane

#endif
