// The extreme search (see extreme_search.h).
#include "extreme_search.h"

#include <cstdlib>

#include "engine_internal.h"
#include "gray_document.h"
#include "png_balanced.h"
#include "png_faces.h"
#include "png_palette.h"
#include "png_writer.h"
#include "resize.h"
#include "trace.h"
#include "webp_encoder.h"

namespace {

// Trades resolution for file size: search_extreme checks the arguments and packs them into a
// Search, and search() encodes the image at one scale after another through attempt(). The
// smallest file so far is held in best together with its scale; a ladder file that loses to it, or
// that it replaces, is freed at once, so the caller receives a single buffer. Every scale is a
// percentage of the source image, and each step resizes from that source, so resampling losses do
// not add up.
constexpr int kZlibLevel = 9;
constexpr uint32_t kLadder[QV_EXTREME_LADDER_STEPS] = QV_EXTREME_LADDER;

void release(QVBuffer* b) {
    std::free(b->data);
    *b = QVBuffer{nullptr, 0};
}

// A scaled copy owned by the search; empty when it is the image itself.
struct Scaled {
    QVImage image = {nullptr, 0, 0};
    Scaled() = default;
    // A copy would free the same pixels twice, so copying is ruled out.
    Scaled(const Scaled&) = delete;
    Scaled& operator=(const Scaled&) = delete;
    ~Scaled() { std::free(image.rgba); }
};

struct Search {
    const QVImage* image;
    size_t target;
    bool webp;
    const QVFaceRegion* faces;
    size_t face_count;
    const QVStrategy* strategy;
};

// One attempt at one scaled image.
QVBuffer attempt(const Search& s, const QVImage* scaled, uint32_t scale) {
    QVBuffer r;
    if (s.webp) {
        r = encode_webp(scaled, false, 0, nullptr, false, nullptr,
                        static_cast<float>(QV_EXTREME_WEBP_QUALITY));
    } else {
        r = encode_png_palette(scaled, QV_EXTREME_PALETTE_COLOURS, false, true, 0, nullptr, 0);
        if (r.size == 0) {
            r = write_png(scaled, true, QV_EXTREME_FALLBACK_STEP, nullptr, nullptr, QV_PNG_NO_CAP, false,
                          kZlibLevel);
        }
        // Faces are weighed only once a file fits. r is passed in and overwritten by the result,
        // so the earlier file is not freed here.
        if (s.face_count > 0 && fits_size_target(r.size, s.target)) {
            r = try_face_palettes(scaled, s.image, s.faces, s.face_count, s.target, true, r, s.strategy);
        }
    }
    QV_TRACE_CANDIDATE(s.webp ? "extreme_webp" : "extreme_png", 0, scale, r.size);
    return r;
}

// An opaque gray page with at least 70% white and 1% black: gray document mode
// may render it.
bool gray_page(const QVImage* image) {
    const uint64_t n = uint64_t{image->width} * image->height;
    uint64_t white = 0, black = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* px = image->rgba + i * 4;
        if (px[3] != 255 || px[0] != px[1] || px[1] != px[2]) return false;
        white += px[0] == 255;
        black += px[0] == 0;
    }
    // Whole-number form of the shares: of 1000 pixels, at least 700 must be white and 10 black.
    return 10 * white >= kGrayWhiteTenths * n && 100 * black >= kGrayBlackHundredths * n;
}

bool one_pixel(const QVImage& image) {
    return image.width == 1 && image.height == 1;
}

QVBuffer search(const Search& s) {
    QVBuffer none = {nullptr, 0};
    uint32_t scales[QV_EXTREME_LADDER_STEPS];
    const size_t steps = extreme_scale_plan(s.image->width, s.image->height, s.webp, scales);
    const uint32_t base_scale = scales[0];

    // 1. The base image: scaled below libwebp's limit, or with alpha snapped.
    Scaled base_copy;
    const QVImage* base = s.image;
    if (base_scale != 100) {
        base_copy.image = resize_image(s.image, base_scale, false);
        // Gives up instead of encoding the source, whose long side is above what libwebp accepts.
        if (base_copy.image.rgba == nullptr) return none;
        base = &base_copy.image;
    } else if (!s.webp && image_has_alpha(s.image)) {
        // Resizing to 100 percent keeps the dimensions; the call is made for its alpha snapping
        // alone.
        base_copy.image = resize_image(s.image, 100, true);
        if (base_copy.image.rgba == nullptr) return none;
        base = &base_copy.image;
    }

    // 2-3. The first attempt. Without a target it is the answer.
    QVBuffer best = attempt(s, base, base_scale);
    if (s.target == 0 || fits_size_target(best.size, s.target)) return best;
    uint32_t best_scale = base_scale;

    // 4. Smaller and smaller, from the image itself, until one fits.
    if (!one_pixel(*base)) {
        for (size_t k = 1; k < steps; ++k) {
            Scaled scaled;
            // scales[k] already contains the base scale, so it is applied to the source; applying
            // it to base would shrink a large WebP image twice.
            scaled.image = resize_image(s.image, scales[k], !s.webp);
            // A failed resize skips only this step, since a smaller copy needs less memory and may
            // still succeed.
            if (scaled.image.rgba == nullptr) continue;
            QVBuffer r = attempt(s, &scaled.image, scales[k]);
            if (fits_size_target(r.size, s.target)) {
                release(&best);
                return r;
            }
            // An empty result never replaces best, but any non-empty one replaces an empty best.
            // On equal sizes the earlier, larger scale stays.
            if (r.size > 0 && (best.size == 0 || r.size < best.size)) {
                release(&best);
                best = r;
                best_scale = scales[k];
            } else {
                release(&r);
            }
            if (one_pixel(scaled.image)) break;
        }
    }

    // 5. A text page in a few gray levels, at the scale of the smallest file.
    if (s.face_count == 0 && best.size > s.target && gray_page(s.image)) {
        Scaled scaled;
        const QVImage* page = s.image;
        if (best_scale != 100) {
            scaled.image = resize_image(s.image, best_scale, false);
            page = scaled.image.rgba != nullptr ? &scaled.image : nullptr;
        }
        if (page != nullptr) {
            QVBuffer r =
                encode_gray_document(page, s.target, s.webp, s.strategy->gray_extreme, true, nullptr);
            keep_smaller(&best, r.data, r.size);
        }
    }
    return best;
}

}  // namespace

extern "C" size_t extreme_scale_plan(uint32_t width, uint32_t height, bool webp,
                                     uint32_t scales[QV_EXTREME_LADDER_STEPS]) {
    const uint64_t m = width > height ? width : height;
    uint32_t base = 100;
    if (webp && m >= QV_EXTREME_WEBP_LARGE_SIDE)
        base = static_cast<uint32_t>(QV_EXTREME_WEBP_BASE_NUMERATOR / m);
    scales[0] = base;
    size_t count = 1;
    for (size_t k = 1; k < QV_EXTREME_LADDER_STEPS; ++k) {
        const uint32_t l = kLadder[k] * base / 100;
        // The ladder descends, so the first scale that is too small ends the plan. With m = 1000,
        // 34 passes (34000) and 28 stops it (28000), leaving seven scales. The base scale is not
        // tested, so a small image still gets one.
        if (uint64_t{l} * m < QV_EXTREME_SMALLEST_SCALED_SIDE) break;
        scales[count++] = l;
    }
    return count;
}

extern "C" QVBuffer search_extreme(const QVImage* image, size_t target, bool webp, const QVFaceRegion* faces,
                                   size_t face_count, const QVStrategy* strategy) {
    QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0 ||
        strategy == nullptr) {
        return none;
    }
    // Clearing the count turns off the face palettes in attempt() and also opens the gray page
    // step, which requires a count of zero.
    if (faces == nullptr || webp) face_count = 0;
    return search(Search{image, target, webp, faces, face_count, strategy});
}

extern "C" QVBuffer encode_png_extreme(const QVImage* image, size_t original_size,
                                       const QVStrategy* strategy) {
    return search_extreme(image, extreme_png_target(original_size), false, nullptr, 0, strategy);
}
