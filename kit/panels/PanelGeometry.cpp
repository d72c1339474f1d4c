/*
 * Places panels by cutting the size down to the area first and clamping the origin second, so the
 * upper limit of the clamp does not fall below the lower one. Nothing is stored between calls.
 */
#include "PanelGeometry.h"

#include <algorithm>

namespace quorvane {

PanelGeometry::Frames PanelGeometry::initialFrames(const QRectF& f, const std::optional<QRectF>& visibleArea,
                                                   const QSizeF& fitting, bool reduceMotion) {
    const QRectF v = visibleArea.value_or(f);
    const double w = std::min(fitting.width(), v.width());
    const double h = std::min(fitting.height(), v.height());
    const double vRight = v.x() + v.width();
    const double vBottom = v.y() + v.height();
    // In an area of 1000 x 800 at the origin, a 400 x 300 panel for a parent centred at (150, 780)
    // lands at (0, 500). The start would be 507 but is held at 500, so there is no slide.
    const double x = std::max(v.x(), std::min(vRight - w, f.center().x() - w / 2.0));
    const double y = std::max(v.y(), std::min(vBottom - h, f.center().y() - h / 2.0));
    const double startY = reduceMotion ? y : std::min(vBottom - h, y + kSlideDistance);
    return {QRectF(x, y, w, h), QRectF(x, std::max(y, startY), w, h)};
}

// At width 400, x 23 and 376 count while 24 and 375 do not. A panel up to 48 wide is edge all
// over.
bool PanelGeometry::isEdgeDoubleClick(double x, double width) {
    return x >= 0.0 && x < width && (x < kEdgeBand || x >= width - kEdgeBand);
}

std::optional<size_t> PanelGeometry::screenContaining(const QRectF& frame,
                                                      const std::vector<Screen>& screens) {
    const QPointF c = frame.center();
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRectF& s = screens[i].frame;
        if (c.x() >= s.x() && c.x() < s.x() + s.width() && c.y() >= s.y() && c.y() < s.y() + s.height())
            return i;
    }
    return std::nullopt;
}

QRectF PanelGeometry::fitInto(const QRectF& r, const QRectF& v) {
    const double w = std::min(r.width(), v.width());
    const double h = std::min(r.height(), v.height());
    const double x = std::min(v.x() + v.width() - w, std::max(r.x(), v.x()));
    const double y = std::min(v.y() + v.height() - h, std::max(r.y(), v.y()));
    return QRectF(x, y, w, h);
}

}  // namespace quorvane
