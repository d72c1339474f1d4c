// The timing curves of the kit's animations.
#ifndef QV_KIT_KITEASING_H
#define QV_KIT_KITEASING_H

#include <QEasingCurve>

namespace quorvane {

// Cubic Bézier timing curves through (0, 0) and (1, 1).
class KitEasing {
  public:
    KitEasing() = delete;
    static QEasingCurve easeOut();    // control points (0, 0) and (0.58, 1)
    static QEasingCurve easeIn();     // control points (0.42, 0) and (1, 1)
    static QEasingCurve easeInOut();  // control points (0.42, 0) and (0.58, 1)
    // Milliseconds for a duration in seconds, rounded to the nearest.
    static int milliseconds(double seconds);
};

}  // namespace quorvane

#endif
