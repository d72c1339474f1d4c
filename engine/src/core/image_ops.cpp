// Small whole-image functions shared by the encoders.
#include <cstdlib>

#include "engine_internal.h"

namespace {
// Scans or copies RGBA pixels, four bytes each, with pixel_count as the common guard: a null image
// or null pixels count as 0, so the loops never touch them. The two tests stop at the first pixel
// that settles the answer.
size_t pixel_count(const QVImage* image) {
    if (image == nullptr || image->rgba == nullptr) return 0;
    return static_cast<size_t>(image->width) * image->height;
}
}  // namespace

extern "C" bool image_has_alpha(const QVImage* image) {
    size_t n = pixel_count(image);
    const uint8_t* p = n ? image->rgba : nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (p[i * 4 + 3] != 255) return true;
    }
    return false;
}

extern "C" bool image_is_gray(const QVImage* image) {
    size_t n = pixel_count(image);
    const uint8_t* p = n ? image->rgba : nullptr;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* px = p + i * 4;
        if (px[0] != px[1] || px[1] != px[2]) return false;
    }
    return true;
}

extern "C" QVImage flatten_on_white(const QVImage* image) {
    QVImage out = {nullptr, 0, 0};
    size_t n = pixel_count(image);
    if (n == 0) return out;
    auto* dst = static_cast<uint8_t*>(std::malloc(n * 4));
    if (dst == nullptr) return out;
    const uint8_t* src = image->rgba;
    for (size_t i = 0; i < n; ++i) {
        unsigned a = src[i * 4 + 3];
        for (int c = 0; c < 3; ++c) {
            // Blends with white by alpha; adding 127 before the division rounds to nearest. A
            // value of 100 at alpha 128 gives (127 * 255 + 12800 + 127) / 255 = 177, and alpha 0
            // gives 255.
            dst[i * 4 + c] = static_cast<uint8_t>(((255 - a) * 255 + src[i * 4 + c] * a + 127) / 255);
        }
        dst[i * 4 + 3] = 255;
    }
    out.rgba = dst;
    out.width = image->width;
    out.height = image->height;
    return out;
}
