// How far the top and bottom edges of a scroll view fade.
#ifndef QV_KIT_SCROLLFADE_H
#define QV_KIT_SCROLLFADE_H

#include <QRectF>

namespace quorvane {

// Heights in points of the fade at each edge: as much as is scrolled away beyond
// that edge, at most 22 points, never negative.
struct ScrollFade {
    static constexpr double kMaxFade = 22.0;

    double top = 0.0;
    double bottom = 0.0;
    bool operator==(const ScrollFade&) const = default;

    // From the scroll geometry: top = offset + inset top; visible = container
    // height - insets; bottom = content height - visible - top; each clamped.
    static ScrollFade fromScrollGeometry(double contentOffsetY, double contentHeight, double containerHeight,
                                         double insetTop = 0.0, double insetBottom = 0.0);
    // From the content's frame in the scroll view's coordinates and the viewport
    // height: what lies above y = 0 and below y = viewportHeight, each at most 22.
    static ScrollFade fromContentFrame(const QRectF& contentFrame, double viewportHeight);
};

}  // namespace quorvane

#endif
