#include "RoundedShape.h"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

// One corner in local units of the radius: x runs back along the incoming edge,
// y along the outgoing edge, both from the corner point. The three segments are
// symmetric about the diagonal; the first and last keep their tangents on the edge
// and meet the middle one without a kink.
struct CornerSegment {
    double c1x, c1y, c2x, c2y, x, y;
};
constexpr CornerSegment kContinuousCorner[3] = {
    {1.08849323, 0.0, 0.83741, 0.0, 0.63149399, 0.07491100},
    {0.37282392, 0.16905899, 0.16905899, 0.37282392, 0.07491100, 0.63149399},
    {0.0, 0.83741, 0.0, 1.08849323, 0.0, RoundedShape::kContinuousExtent},
};
// A quarter circle as one cubic: control points 0.5523 radii from the ends.
constexpr double kCircleKappa = 0.5522847498307936;

struct Corner {
    QPointF at;
    QPointF back;  // unit vector from the corner along the incoming edge, backwards
    QPointF out;   // unit vector from the corner along the outgoing edge
};

QPointF local(const Corner& c, double r, double x, double y) {
    return c.at + r * (x * c.back + y * c.out);
}

}  // namespace

QPainterPath RoundedShape::continuousRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty()) return path;
    const double half = std::min(r.width(), r.height()) / 2.0;
    const double radiusUsed = std::clamp(radius, 0.0, half);
    if (radiusUsed <= 0.0) {
        path.addRect(r);
        return path;
    }
    const bool continuous = radiusUsed * kContinuousExtent <= half;
    const double extent = continuous ? radiusUsed * kContinuousExtent : radiusUsed;

    // Clockwise on screen: top edge left to right, then each corner in turn.
    const Corner corners[4] = {
        {r.topRight(), {-1, 0}, {0, 1}},
        {r.bottomRight(), {0, -1}, {-1, 0}},
        {r.bottomLeft(), {1, 0}, {0, -1}},
        {r.topLeft(), {0, 1}, {1, 0}},
    };
    path.moveTo(r.left() + extent, r.top());
    for (const Corner& c : corners) {
        path.lineTo(local(c, 1.0, extent, 0.0));
        if (continuous) {
            for (const CornerSegment& s : kContinuousCorner) {
                path.cubicTo(local(c, radiusUsed, s.c1x, s.c1y), local(c, radiusUsed, s.c2x, s.c2y),
                             local(c, radiusUsed, s.x, s.y));
            }
        } else {
            const double k = 1.0 - kCircleKappa;
            path.cubicTo(local(c, radiusUsed, k, 0.0), local(c, radiusUsed, 0.0, k),
                         local(c, radiusUsed, 0.0, 1.0));
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath RoundedShape::capsule(const QRectF& rect) {
    const QRectF r = rect.normalized();
    return continuousRect(r, std::min(r.width(), r.height()) / 2.0);
}

QPainterPath RoundedShape::path(const QRectF& rect) const {
    return continuousRect(rect, radius_);
}

QPainterPath RoundedShape::insetPath(const QRectF& rect, double amount) const {
    return continuousRect(rect.adjusted(amount, amount, -amount, -amount), std::max(0.0, radius_ - amount));
}

}  // namespace quorvane
