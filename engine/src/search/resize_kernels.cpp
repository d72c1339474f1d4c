// Inner loops of the image scaler (see resize_kernels.h).
#include "resize_kernels.h"

#include <cmath>

namespace {

// Output o ends at the very value output o + 1 starts at, because both edges come from this
// expression, so neighbouring boxes share their edge. Source 5 to target 2 gives edges 0, 2.5 and
// 5.
double box_start(uint32_t o, uint32_t source, uint32_t target) {
    return static_cast<double>(o) * source / target;
}

// The source indices [first, last] the box [b0, b1) touches.
void box_indices(double b0, double b1, uint32_t source, uint32_t* first, uint32_t* last) {
    auto lo = static_cast<uint64_t>(std::floor(b0));
    auto hi = static_cast<uint64_t>(std::ceil(b1));
    // ceil(b1) is one past the last pixel touched: 2.5 gives 3, then 2, while 2.0 gives 2, then 1.
    // The test keeps hi from falling below lo.
    if (hi > lo) --hi;
    // Rounded edges must not index past the row. source has to be at least 1, since source - 1
    // would wrap at 0.
    if (lo > source - 1) lo = source - 1;
    if (hi > source - 1) hi = source - 1;
    if (hi < lo) hi = lo;
    *first = static_cast<uint32_t>(lo);
    *last = static_cast<uint32_t>(hi);
}

uint8_t round_channel(double v) {
    const double r = std::floor(v + 0.5);
    // The range is checked before the cast, as converting a double outside uint8_t's range is
    // undefined.
    if (r <= 0.0) return 0;
    if (r >= 255.0) return 255;
    return static_cast<uint8_t>(r);
}

}  // namespace

extern "C" size_t resize_axis_weight_count(uint32_t source, uint32_t target) {
    size_t total = 0;
    for (uint32_t o = 0; o < target; ++o) {
        uint32_t first, last;
        // The same edges and index rule as in resize_axis_spans, so the total matches the weights
        // written there. For 5 to 2 it is 6: pixel 2 belongs to both boxes.
        box_indices(box_start(o, source, target), box_start(o + 1, source, target), source, &first, &last);
        total += last - first + 1;
    }
    return total;
}

extern "C" void resize_axis_spans(uint32_t source, uint32_t target, QVResizeSpan* spans, double* weights) {
    size_t offset = 0;
    for (uint32_t o = 0; o < target; ++o) {
        const double b0 = box_start(o, source, target), b1 = box_start(o + 1, source, target);
        uint32_t first, last;
        box_indices(b0, b1, source, &first, &last);
        QVResizeSpan& span = spans[o];
        span.first = first;
        span.count = last - first + 1;
        span.offset = offset;
        span.extent = b1 - b0;
        for (uint32_t i = first; i <= last; ++i) {
            // The overlap of [b0, b1) with pixel [i, i + 1). For 5 to 2 the weights are 1, 1, 0.5
            // and then 0.5, 1, 1.
            const double lo = b0 > i ? b0 : static_cast<double>(i);
            const double hi = b1 < i + 1.0 ? b1 : i + 1.0;
            weights[offset++] = hi > lo ? hi - lo : 0.0;
        }
    }
}

extern "C" void resize_box_plain(const uint8_t* src, uint32_t src_width, uint8_t* dst, uint32_t dst_width,
                                 uint32_t dst_height, const QVResizeSpan* xs, const double* x_weights,
                                 const QVResizeSpan* ys, const double* y_weights) {
    const size_t stride = size_t{src_width} * 4;
    for (uint32_t y = 0; y < dst_height; ++y) {
        const QVResizeSpan& sy = ys[y];
        uint8_t* out = dst + size_t{y} * dst_width * 4;
        for (uint32_t x = 0; x < dst_width; ++x, out += 4) {
            const QVResizeSpan& sx = xs[x];
            double s = 0.0, r = 0.0, g = 0.0, b = 0.0;
            for (uint32_t j = 0; j < sy.count; ++j) {
                const double wy = y_weights[sy.offset + j];
                const uint8_t* row = src + size_t{sy.first + j} * stride + size_t{sx.first} * 4;
                for (uint32_t i = 0; i < sx.count; ++i) {
                    const uint8_t* px = row + size_t{i} * 4;
                    // Weighting by alpha keeps the colour of transparent pixels out of the
                    // average. An opaque red and a transparent green pixel of equal weight give
                    // pure red with alpha 127.5, rounded to 128.
                    const double wa = wy * x_weights[sx.offset + i] * px[3];
                    s += wa;
                    r += wa * px[0];
                    g += wa * px[1];
                    b += wa * px[2];
                }
            }
            if (s > 0.0) {
                out[0] = round_channel(r / s);
                out[1] = round_channel(g / s);
                out[2] = round_channel(b / s);
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = round_channel(s / (sx.extent * sy.extent));
        }
    }
}
