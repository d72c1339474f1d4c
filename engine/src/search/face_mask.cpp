// Face masks (see face_mask.h).
#include "face_mask.h"

#include <algorithm>
#include <cstdlib>

// Paints the faces one by one into a zeroed mask: each rectangle is scaled, grown and clipped
// together with its fade, then every pixel's distance from it becomes a weight. That distance is
// the larger of the horizontal and vertical gaps, so the fade keeps square corners.
extern "C" uint8_t* build_face_mask(uint32_t mask_width, uint32_t mask_height, const QVImage* reference,
                                    const QVFaceRegion* faces, size_t face_count) {
    if (mask_width == 0 || mask_height == 0 || reference == nullptr || reference->width == 0 ||
        reference->height == 0 || (faces == nullptr && face_count > 0)) {
        return nullptr;
    }
    const int64_t w = mask_width, h = mask_height;
    auto* mask = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w * h), 1));
    if (mask == nullptr) return nullptr;
    const int64_t rw = reference->width, rh = reference->height;

    for (size_t f = 0; f < face_count; ++f) {
        const QVFaceRegion& face = faces[f];
        if (!(face.left < face.right && face.top < face.bottom && face.right <= rw && face.bottom <= rh)) continue;
        int64_t x0 = w * face.left / rw;
        int64_t y0 = h * face.top / rh;
        // Adding rw - 1 rounds up: w = 100, rw = 300 and right = 100 give 10299 / 300 = 34, not
        // 33.
        int64_t x1 = (w * face.right + rw - 1) / rw;
        int64_t y1 = (h * face.bottom + rh - 1) / rh;
        const int64_t gx = (x1 - x0) / QV_FACE_GROWTH_DIVISOR;
        const int64_t gy = (y1 - y0) / QV_FACE_GROWTH_DIVISOR;
        x0 -= gx;
        x1 += gx;
        y0 -= gy;
        y1 += gy;
        const int64_t border = std::min(gx, gy) + QV_FACE_FEATHER_EXTRA;

        const int64_t ya = std::max<int64_t>(0, y0 - border), yb = std::min(h, y1 + border);
        const int64_t xa = std::max<int64_t>(0, x0 - border), xb = std::min(w, x1 + border);
        for (int64_t y = ya; y < yb; ++y) {
            // y1 is exclusive, so row y1 is already 1 away, like row y0 - 1.
            const int64_t dy = y < y0 ? y0 - y : (y >= y1 ? y - y1 + 1 : 0);
            uint8_t* row = mask + y * w;
            for (int64_t x = xa; x < xb; ++x) {
                const int64_t dx = x < x0 ? x0 - x : (x >= x1 ? x - x1 + 1 : 0);
                const int64_t d = std::max(dx, dy);
                if (d >= border) continue;
                // border is at least 8, so it never divides by zero; with border 8, d = 0 gives
                // 255 and d = 7 gives 31.
                const auto value = static_cast<uint8_t>((border - d) * 255 / border);
                if (value > row[x]) row[x] = value;
            }
        }
    }
    return mask;
}
