/*
 * Builds each timing curve from a single cubic Bézier segment.
 */
#include "KitEasing.h"

#include <QPointF>
#include <cmath>

namespace quorvane {
namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The start (0, 0) is implied by QEasingCurve; the last point must be (1, 1) for the curve to
    // end at full progress.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

}  // namespace

QEasingCurve KitEasing::easeOut() {
    return bezier(0.0, 0.0, 0.58, 1.0);
}
QEasingCurve KitEasing::easeIn() {
    return bezier(0.42, 0.0, 1.0, 1.0);
}
QEasingCurve KitEasing::easeInOut() {
    return bezier(0.42, 0.0, 0.58, 1.0);
}
int KitEasing::milliseconds(double seconds) {
    // A bare cast would truncate: 0.0126 seconds gives 13 here, not 12.
    return static_cast<int>(std::lround(seconds * 1000.0));
}

}  // namespace quorvane
