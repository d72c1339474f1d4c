#include "PreviewPageSize.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvane {

namespace {

// One scaled side as an int, or nothing when it is not finite or too large. While
// the scale is the target's own (not capped), the rounding error of target / side
// * side never lets a side pass the target: 4096 stays the bound.
std::optional<int> scaledSide(double side, double scale, bool printResolution, std::optional<double> bound) {
    const double product = side * scale;
    double rounded = printResolution ? std::round(product) : std::ceil(product);
    if (bound) rounded = std::min(rounded, *bound);
    if (!std::isfinite(rounded) || rounded > static_cast<double>(INT_MAX)) return std::nullopt;
    return std::max(1, static_cast<int>(rounded));
}

}  // namespace

std::optional<PreviewPageSize> previewPagePixelSize(double boxWidth, double boxHeight, int rotation,
                                                    int maxPixelSize, bool fullResolution,
                                                    bool printResolution) {
    const bool turned = rotation % 180 != 0;
    const double width = turned ? boxHeight : boxWidth;
    const double height = turned ? boxWidth : boxHeight;
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return std::nullopt;

    const double longest = std::max(width, height);
    const double target = fullResolution ? kPreviewFullPageSide : std::max(maxPixelSize, 0);
    const double cap = printResolution ? kPreviewPrintScaleCap : kPreviewPageScaleCap;
    const double scale = std::min(target / longest, cap);
    const std::optional<double> bound = target / longest < cap ? std::optional<double>(target) : std::nullopt;

    const auto w = scaledSide(width, scale, printResolution, bound);
    const auto h = scaledSide(height, scale, printResolution, bound);
    if (!w || !h) return std::nullopt;
    return PreviewPageSize{*w, *h};
}

}  // namespace quorvane
