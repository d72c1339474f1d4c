#include "GlassTransparency.h"

namespace quorvane {

GlassTransparency::Opacities GlassTransparency::opacities(double t) {
    // The order of the tests matters: NaN fails every comparison and lands first.
    if (!(t >= 0.0)) return {1.0, 1.0};
    if (t < 100.0 && t <= 40.0) {
        const double a = t / 40.0;
        return {1.0 + a * (0.42 - 1.0), 1.0 + a * (0.52 - 1.0)};
    }
    if (t < 100.0) {
        const double v = (t - 40.0) / -60.0 + 1.0;
        return {0.42 * v, 0.52 * v};
    }
    return {0.0, 0.0};
}

}  // namespace quorvane
