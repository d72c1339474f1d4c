// The image scaler (see resize.h); the loops are in resize_kernels.cpp.
#include "resize.h"

#include <cstdlib>
#include <cstring>

#include "engine_internal.h"
#include "resize_kernels.h"

namespace {

// The spans and weights of one axis, released together.
struct Axis {
    QVResizeSpan* spans = nullptr;
    double* weights = nullptr;
    // On failure one array may already be allocated; it stays in its field for the destructor, so
    // callers only need to drop the Axis.
    bool make(uint32_t source, uint32_t target) {
        spans = static_cast<QVResizeSpan*>(std::malloc(sizeof(QVResizeSpan) * target));
        weights =
            static_cast<double*>(std::malloc(sizeof(double) * resize_axis_weight_count(source, target)));
        if (spans == nullptr || weights == nullptr) return false;
        resize_axis_spans(source, target, spans, weights);
        return true;
    }
    // Owns both arrays, so a copied Axis would free them twice.
    ~Axis() {
        std::free(spans);
        std::free(weights);
    }
};

}  // namespace

extern "C" uint32_t resized_side(uint32_t side, uint32_t percent) {
    // The 64-bit product of two 32-bit values plus 50 cannot overflow; 50% of 3 gives (150 + 50) /
    // 100 = 2.
    const uint64_t s = (uint64_t{percent} * side + 50) / 100;
    if (s < 1) return 1;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

extern "C" uint8_t snap_alpha(uint8_t alpha) {
    // The sum is computed as int, so 255 does not wrap: 263 / 17 = 15 gives 255, while 8 gives 0
    // and 9 gives 17.
    return static_cast<uint8_t>(QV_RESIZE_ALPHA_SNAP * ((alpha + 8) / QV_RESIZE_ALPHA_SNAP));
}

extern "C" QVImage resize_image(const QVImage* image, uint32_t percent, bool snap_alpha_levels) {
    QVImage out = {nullptr, 0, 0};
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0) return out;
    const uint32_t w = resized_side(image->width, percent), h = resized_side(image->height, percent);
    if (!image_fits_limits(w, h)) return out;

    const size_t bytes = size_t{w} * h * 4;
    auto* rgba = static_cast<uint8_t*>(std::malloc(bytes));
    if (rgba == nullptr) return out;
    // Compares sizes, not percent, because rounding can keep a small image unchanged: a side of 1
    // at 120% is still 1.
    if (w == image->width && h == image->height) {
        // Every box is exactly one pixel: the mean is the pixel itself, except that
        // a transparent pixel lends no colour.
        std::memcpy(rgba, image->rgba, bytes);
        for (size_t i = 0; i < bytes; i += 4) {
            if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
        }
    } else {
        Axis xs, ys;
        if (!xs.make(image->width, w) || !ys.make(image->height, h)) {
            std::free(rgba);
            return out;
        }
        resize_box_plain(image->rgba, image->width, rgba, w, h, xs.spans, xs.weights, ys.spans, ys.weights);
    }
    // Runs last for both branches and leaves colours alone, so alpha 1 to 8 becomes 0 with its
    // colour bytes kept.
    if (snap_alpha_levels) {
        for (size_t i = 3; i < bytes; i += 4) rgba[i] = snap_alpha(rgba[i]);
    }
    // Filled only now, so every earlier return yields null and zero sides.
    out.rgba = rgba;
    out.width = w;
    out.height = h;
    return out;
}
