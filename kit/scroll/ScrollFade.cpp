/*
 * Turns scroll positions into edge fades, from either the offset and heights or the content's
 * frame; both ways cap each edge at kMaxFade.
 */
#include "ScrollFade.h"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {
double clampFade(double v) {
    if (!(v >= 0.0)) return 0.0;  // negative or not a number
    return std::min(v, ScrollFade::kMaxFade);
}
}  // namespace

// Content 500 high in a 200-point container at offset 10, without insets, has 10 above and 290
// below, giving fades of 10 and 22.
ScrollFade ScrollFade::fromScrollGeometry(double contentOffsetY, double contentHeight, double containerHeight,
                                          double insetTop, double insetBottom) {
    const double top = contentOffsetY + insetTop;
    const double visible = containerHeight - insetTop - insetBottom;
    const double bottom = contentHeight - visible - top;
    return {clampFade(top), clampFade(bottom)};
}

// A frame from -30 to 210 in a 200-point viewport has 30 above and 10 below, giving 22 and 10.
ScrollFade ScrollFade::fromContentFrame(const QRectF& frame, double viewportHeight) {
    const double minY = frame.top();
    const double maxY = frame.bottom();
    const double top = minY <= 0.0 ? -minY : 0.0;
    const double below = maxY - viewportHeight;
    const double bottom = below >= 0.0 ? below : 0.0;
    return {std::min(top, kMaxFade), std::min(bottom, kMaxFade)};
}

}  // namespace quorvane
