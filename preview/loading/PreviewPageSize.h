// The pixel size at which the preview rasterises a PDF or AI page: a pure
// function of the page's box, its rotation and the loading options.
#ifndef QV_PREVIEW_PREVIEWPAGESIZE_H
#define QV_PREVIEW_PREVIEWPAGESIZE_H

#include <optional>

namespace quorvane {

// The target of the page scale with full resolution: the longer side in pixels.
inline constexpr int kPreviewFullPageSide = 4096;
// The page scale never exceeds 2 (144 dots per inch) ...
inline constexpr double kPreviewPageScaleCap = 2.0;
// ... or, in print mode, 300 dots per inch.
inline constexpr double kPreviewPrintScaleCap = 300.0 / 72.0;

struct PreviewPageSize {
    int width = 0;
    int height = 0;
    bool operator==(const PreviewPageSize&) const = default;
};

// The pixel size of a page whose box is boxWidth x boxHeight points, turned by
// `rotation` degrees (the sides are exchanged unless it is a multiple of 180).
// The scale is kPreviewFullPageSide (with fullResolution) or maxPixelSize (taken as
// 0 when negative) divided by the longer side; in print mode it is capped at
// 300/72 and each side rounded to the nearest integer, halves away from zero,
// otherwise capped at 2 and each side rounded up; a side below 1 becomes 1.
// Nothing when a side of the box is not finite or not positive, or a scaled side
// is not finite or does not fit an int.
//
// 612 x 792 with fullResolution gives 1224 x 1584 (2550 x 3300 in print mode,
// 1584 x 1224 turned by 90 degrees); 3000 x 2000 gives 4096 x 2731; 612 x 792 with
// maxPixelSize 256 gives 198 x 256, with maxPixelSize 0 gives 1 x 1.
std::optional<PreviewPageSize> previewPagePixelSize(double boxWidth, double boxHeight, int rotation,
                                                    int maxPixelSize, bool fullResolution,
                                                    bool printResolution);

}  // namespace quorvane

#endif
