// A rounded rectangle with continuous (curvature-continuous) corners.
#ifndef QV_KIT_ROUNDEDSHAPE_H
#define QV_KIT_ROUNDEDSHAPE_H

#include <QPainterPath>
#include <QRectF>

namespace quorvane {

// A shape value: a corner radius in points, turned into a path for any rectangle.
// Each corner is three cubic Bézier segments that leave the straight edge gently
// (the curve starts 1.5287 radii before the corner) instead of a circular arc that
// starts exactly one radius before it. Where a rectangle is too small for that
// run-out the corner falls back to a circular arc, and the radius never exceeds
// half the shorter side.
class RoundedShape {
  public:
    // How far before the corner a continuous corner of radius 1 leaves the edge.
    static constexpr double kContinuousExtent = 1.52866483;

    constexpr explicit RoundedShape(double radius) : radius_(radius) {}
    constexpr double radius() const { return radius_; }

    // The outline of `rect` with this shape's corners.
    QPainterPath path(const QRectF& rect) const;
    // The outline of this shape inset by `amount` on every side, its radius reduced
    // by the same amount (the line of a border drawn inside the edge).
    QPainterPath insetPath(const QRectF& rect, double amount) const;

    // The continuous rounded rectangle of any radius.
    static QPainterPath continuousRect(const QRectF& rect, double radius);
    // A capsule: the shorter side fully rounded.
    static QPainterPath capsule(const QRectF& rect);

  private:
    double radius_;
};

}  // namespace quorvane

#endif
