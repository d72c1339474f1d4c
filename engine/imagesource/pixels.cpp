// The pixel steps every decode ends with: orientation, the premultiplied drawing
// round trip and thumbnail scaling. Plain loops over RGBA rows.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "source_internal.h"

namespace qv {

// Supplies the pixel buffers and the in-place or whole-image steps that a decode runs on them.
// Buffers come zeroed, which makes an unpainted canvas fully transparent, and a failed allocation
// leaves the target as it was. Orientation and scaling build a second buffer and move it over the
// first at the end, so on failure the caller still has its old pixels; the two alpha passes work
// in place and cannot fail. The scaler averages all four channels alike, which is right only
// between premultiply_alpha and unpremultiply_alpha or on opaque pixels.
bool allocate_pixels(DecodedPixels& out, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return false;
    uint64_t bytes = uint64_t(width) * height * 4;
    if (bytes > SIZE_MAX) return false;
    // Must come from the malloc family, because FreeDeleter releases it with std::free.
    auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (p == nullptr) return false;
    out.rgba.reset(p);
    out.width = width;
    out.height = height;
    return true;
}

bool apply_exif_orientation(DecodedPixels& px, int orientation) {
    if (orientation < 2 || orientation > 8) return true;
    const size_t w = px.width, h = px.height;
    // Orientations 5 to 8 exchange rows and columns, so the result is as wide as the source is
    // high.
    const bool swap = orientation >= 5;
    const size_t dw = swap ? h : w, dh = swap ? w : h;
    DecodedPixels out;
    if (!allocate_pixels(out, static_cast<uint32_t>(dw), static_cast<uint32_t>(dh))) return false;
    // Moves each pixel as one 32-bit word; the channels are never looked at, so byte order does
    // not matter.
    const auto* src = reinterpret_cast<const uint32_t*>(px.rgba.get());
    auto* dst = reinterpret_cast<uint32_t*>(out.rgba.get());
    for (size_t y = 0; y < h; ++y) {
        const uint32_t* row = src + y * w;
        for (size_t x = 0; x < w; ++x) {
            size_t dx, dy;
            switch (orientation) {
                case 2:  // mirrored left-right
                    dx = w - 1 - x;
                    dy = y;
                    break;
                case 3:  // turned 180 degrees
                    dx = w - 1 - x;
                    dy = h - 1 - y;
                    break;
                case 4:  // mirrored top-bottom
                    dx = x;
                    dy = h - 1 - y;
                    break;
                case 5:  // transposed
                    dx = y;
                    dy = x;
                    break;
                // For a source 3 wide and 2 high the result is 2 wide and 3 high, and the top-left
                // pixel (0,0) goes to dx = 2 - 1 - 0 = 1, dy = 0, the top right.
                case 6:  // turned 90 degrees clockwise
                    dx = h - 1 - y;
                    dy = x;
                    break;
                case 7:  // transversed
                    dx = h - 1 - y;
                    dy = w - 1 - x;
                    break;
                default:  // 8: turned 90 degrees anticlockwise
                    dx = y;
                    dy = w - 1 - x;
                    break;
            }
            dst[dy * dw + dx] = row[x];
        }
    }
    px = std::move(out);
    return true;
}

bool every_pixel_opaque(const uint8_t* p, size_t n) {
    // Eight pixels at a time as two 64-bit words each ANDed together, one test
    // per group: most images are opaque and are read through at memory speed.
    constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;
    constexpr size_t kGroup = 8;
    size_t i = 0;
    for (; i + kGroup <= n; i += kGroup, p += kGroup * 4) {
        uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        // The mask picks bytes 3 and 7 of each word, in little-endian order the alphas of its two
        // pixels. A single alpha below 255 clears a bit in the AND and ends the search.
        if (((w[0] & w[1] & w[2] & w[3]) & kAlphaBytes) != kAlphaBytes) return false;
    }
    // Up to seven pixels are left over from the groups; with n = 0 neither loop runs and the
    // answer is true.
    for (; i < n; ++i, p += 4) {
        if (p[3] != 255) return false;
    }
    return true;
}

void premultiply_alpha(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i, p += 4) {
        unsigned a = p[3];
        if (a == 255) continue;
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    }
}

void unpremultiply_alpha(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i, p += 4) {
        unsigned a = p[3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            // Takes the 100 at alpha 128 back to (64 + 25500) / 128 = 199, so a colour of 200 can
            // return one lower.
            unsigned v = (a / 2 + p[c] * 255u) / a;
            // Colour above its alpha, which a reader's own premultiplied data may hold, would pass
            // 255 and wrap without the clamp.
            p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

bool scale_down_premultiplied(DecodedPixels& px, uint32_t max_side) {
    const uint32_t w = px.width, h = px.height;
    if (max_side == 0 || (w <= max_side && h <= max_side)) return true;
    uint32_t dw, dh;
    if (w >= h) {
        dw = max_side;
        // For 4000 x 3000 and a limit of 1000 this is (3000000 + 2000) / 4000 = 750.
        dh = static_cast<uint32_t>((uint64_t(h) * max_side + w / 2) / w);
    } else {
        dh = max_side;
        dw = static_cast<uint32_t>((uint64_t(w) * max_side + h / 2) / h);
    }
    if (dw == 0) dw = 1;
    // A very flat image can round to nothing: 5000 x 2 at a limit of 100 gives 2700 / 5000 = 0.
    if (dh == 0) dh = 1;
    DecodedPixels out;
    if (!allocate_pixels(out, dw, dh)) return false;
    const uint8_t* src = px.rgba.get();
    uint8_t* dst = out.rgba.get();
    std::vector<uint64_t> sums(static_cast<size_t>(dw) * 4);
    for (uint32_t y = 0; y < dh; ++y) {
        uint32_t y0 = static_cast<uint32_t>(uint64_t(y) * h / dh);
        uint32_t y1 = static_cast<uint32_t>(uint64_t(y + 1) * h / dh);
        if (y1 <= y0) y1 = y0 + 1;
        std::fill(sums.begin(), sums.end(), 0);
        for (uint32_t sy = y0; sy < y1; ++sy) {
            const uint8_t* row = src + size_t(sy) * w * 4;
            for (uint32_t x = 0; x < dw; ++x) {
                // Neighbouring boxes share their bounds, so no source column is skipped or counted
                // twice: 10 columns onto 4 split at 0, 2, 5, 7 and 10.
                uint32_t x0 = static_cast<uint32_t>(uint64_t(x) * w / dw);
                uint32_t x1 = static_cast<uint32_t>(uint64_t(x + 1) * w / dw);
                if (x1 <= x0) x1 = x0 + 1;
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    for (int c = 0; c < 4; ++c) sums[size_t(x) * 4 + c] += row[size_t(sx) * 4 + c];
                }
            }
        }
        for (uint32_t x = 0; x < dw; ++x) {
            uint32_t x0 = static_cast<uint32_t>(uint64_t(x) * w / dw);
            uint32_t x1 = static_cast<uint32_t>(uint64_t(x + 1) * w / dw);
            if (x1 <= x0) x1 = x0 + 1;
            // The bounds must be worked out exactly as in the summing loop, or the sums would be
            // divided by the wrong number of pixels.
            uint64_t area = uint64_t(x1 - x0) * (y1 - y0);
            for (int c = 0; c < 4; ++c) {
                dst[(size_t(y) * dw + x) * 4 + c] =
                    static_cast<uint8_t>((sums[size_t(x) * 4 + c] + area / 2) / area);
            }
        }
    }
    px = std::move(out);
    return true;
}

}  // namespace qv
