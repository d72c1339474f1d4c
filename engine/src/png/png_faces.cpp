// PNG output that protects faces (see png_faces.h).
#include "png_faces.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine_internal.h"
#include "extreme_search.h"
#include "face_mask.h"
#include "png_balanced.h"
#include "png_jobs.h"
#include "png_lossless.h"
#include "png_palette.h"
#include "png_recompress.h"
#include "png_writer.h"
#include "trace.h"

namespace {

// Produces PNGs for images with face regions, judging face candidates by their error under a face
// mask and not by size alone. encode_png_faces branches on the quality: extreme hands over to the
// extreme search, lossless may swap its file for a face-blended one, and balanced passes one
// buffer through the search, the face palettes and the alpha snap. That buffer changes owner at
// each step, so whichever step replaces it also frees it. Infinity marks a file that cannot be
// scored and never wins a strict less-than comparison.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

void release(QVBuffer* b) {
    std::free(b->data);
    *b = QVBuffer{nullptr, 0};
}

bool image_usable(const QVImage* image) {
    return image != nullptr && image->rgba != nullptr && image->width != 0 && image->height != 0;
}

// The lossless path: the lossless file, then face-blended files when it lost
// detail in the faces.
QVBuffer lossless_with_faces(const QVImage* image, const uint8_t* original, size_t original_size,
                             const QVFaceRegion* faces, size_t face_count, uint32_t threads) {
    // Such an original returns here, ahead of the posterized face jobs below, which could change
    // pixel values.
    if (original != nullptr && png_must_keep_pixels(original, original_size)) {
        return png_recompress_idat(original, original_size, image);
    }
    QVBuffer best = encode_png_lossless(original, original != nullptr ? original_size : 0, image, threads);
    if (best.size == 0 || face_count == 0) return best;

    uint8_t* mask = build_face_mask(image->width, image->height, image, faces, face_count);
    if (mask == nullptr) return best;
    const double error = face_weighted_error(image, mask, best.data, best.size);
    // Zero means every weighted pixel came back exactly, so blending has nothing to win. Infinity
    // enters too: if the mask gives no pixel any weight, the blended file also scores infinity,
    // the strict comparison fails and best stays.
    if (error > 0) {
        QVPngJob jobs[2] = {};
        const int steps[2] = {QV_FACE_JOB_STEP_FIRST, QV_FACE_JOB_STEP_SECOND};
        const bool has_alpha = image_has_alpha(image);
        for (int j = 0; j < 2; ++j) {
            jobs[j].image = image;
            jobs[j].face_mask = mask;
            jobs[j].size_cap = best.size;
            jobs[j].posterize_step = steps[j];
            jobs[j].has_alpha = has_alpha;
        }
        // Side by side, both steps are encoded; otherwise the second runs just when the first gave
        // no file. The pick is the same either way, because the first job's file is preferred
        // whenever it exists.
        if (threads >= 2 && uint64_t{image->width} * image->height >= QV_PNG_PARALLEL_PIXELS) {
            run_png_jobs(jobs, 2, threads);
        } else {
            run_png_job(&jobs[0]);
            if (jobs[0].result.size == 0) run_png_job(&jobs[1]);
        }
        QVBuffer blended = jobs[0].result.size > 0 ? jobs[0].result : jobs[1].result;
        release(jobs[0].result.size > 0 ? &jobs[1].result : &jobs[0].result);
        // Equal size is enough here, since the error must be strictly lower. The second step is
        // not tried when the first one's file fails this test.
        if (blended.size > 0 && blended.size <= best.size &&
            face_weighted_error(image, mask, blended.data, blended.size) < error) {
            release(&best);
            best = blended;
        } else {
            release(&blended);
        }
    }
    std::free(mask);
    return best;
}

}  // namespace

extern "C" double face_weighted_error(const QVImage* image, const uint8_t* mask, const uint8_t* png,
                                      size_t size) {
    if (!image_usable(image) || mask == nullptr || png == nullptr || size == 0) return kInfinity;
    png_image decoded;
    std::memset(&decoded, 0, sizeof decoded);
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&decoded, png, size)) return kInfinity;
    if (decoded.width != image->width || decoded.height != image->height) {
        png_image_free(&decoded);
        return kInfinity;
    }
    // Set after the header read, which fills in the file's own format: libpng then converts to
    // 8-bit RGBA. The row stride of 0 below means tightly packed rows, matching the n * 4 bytes
    // allocated.
    decoded.format = PNG_FORMAT_RGBA;
    const size_t n = size_t{image->width} * image->height;
    auto* pixels = static_cast<uint8_t*>(std::malloc(n * 4));
    if (pixels == nullptr) {
        png_image_free(&decoded);
        return kInfinity;
    }
    if (!png_image_finish_read(&decoded, nullptr, pixels, 0, nullptr)) {
        png_image_free(&decoded);
        std::free(pixels);
        return kInfinity;
    }

    uint64_t weight = 0;
    // A single product k * term can reach 65,025 * 1,300,500, about 8.5e10, so a 64-bit sum could
    // overflow after some 218 million worst-case pixels.
    unsigned __int128 error = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* o = image->rgba + i * 4;
        const uint8_t* c = pixels + i * 4;
        const uint64_t k = uint64_t{mask[i]} * o[3];
        // Pixels outside the mask or fully transparent in the original add neither error nor
        // weight, so colours hidden under alpha 0 do not count.
        if (k == 0) continue;
        const int64_t dr = int64_t{o[0]} - c[0], dg = int64_t{o[1]} - c[1], db = int64_t{o[2]} - c[2],
                      da = int64_t{o[3]} - c[3];
        // Uneven channel shifts cost more than even ones: 4 off in green alone gives 2 * (16 + 16)
        // + 16 = 80, while 4 off in all three gives 0 + 48 = 48.
        const uint64_t term = static_cast<uint64_t>(2 * ((dr - dg) * (dr - dg) + (db - dg) * (db - dg)) +
                                                    dr * dr + dg * dg + db * db + da * da);
        weight += k;
        error += static_cast<unsigned __int128>(k) * term;
    }
    std::free(pixels);
    if (weight == 0) return kInfinity;
    return static_cast<double>(error) / static_cast<double>(weight);
}

extern "C" QVBuffer try_face_palettes(const QVImage* image, const QVImage* reference,
                                      const QVFaceRegion* faces, size_t face_count, size_t target,
                                      bool extreme, QVBuffer best, const QVStrategy* strategy) {
    if (target == 0 || face_count == 0 || faces == nullptr || !image_usable(image) || reference == nullptr ||
        strategy == nullptr) {
        return best;
    }
    uint8_t* mask = build_face_mask(image->width, image->height, reference, faces, face_count);
    if (mask == nullptr) return best;

    // An empty best passes the size test but scores infinity as well, so with either an empty or
    // an oversized best the first fitting palette with a finite error wins.
    double score = best.size > target ? kInfinity : face_weighted_error(image, mask, best.data, best.size);
    const int colours = extreme ? QV_FACE_PALETTE_COLOURS_EXTREME : QV_FACE_PALETTE_COLOURS_BALANCED;
    for (uint8_t weight : strategy->portrait_weights) {
        QVBuffer r = encode_png_palette(image, colours, false, extreme, 0, mask, weight);
        QV_TRACE_CANDIDATE("face_palette", weight, 0, r.size);
        if (fits_size_target(r.size, target)) {
            const double e = face_weighted_error(image, mask, r.data, r.size);
            // On a tie the earlier result stays. When r wins, best takes over its buffer, and the
            // continue skips the release below that would otherwise free it.
            if (e < score) {
                release(&best);
                best = r;
                score = e;
                continue;
            }
        }
        release(&r);
    }
    std::free(mask);
    return best;
}

extern "C" QVBuffer encode_png_faces(const QVImage* image, const uint8_t* original, size_t original_size,
                                     const QVFaceRegion* faces, size_t face_count, QVQuality quality,
                                     uint32_t threads, const QVStrategy* strategy) {
    QVBuffer none = {nullptr, 0};
    if (!image_usable(image) || strategy == nullptr) return none;
    // Keeps the count and the pointer consistent, so the steps below see a missing list as no
    // faces.
    if (faces == nullptr) face_count = 0;

    switch (normalize_quality(quality)) {
        case QV_QUALITY_EXTREME:
            return search_extreme(image, extreme_png_target(original_size), false, faces, face_count,
                                  strategy);
        case QV_QUALITY_LOSSLESS:
            return lossless_with_faces(image, original, original_size, faces, face_count, threads);
        default: {
            // The order matters: the alpha snap returns a best that already fits the target
            // untouched, so a face palette chosen by error is not replaced by a smaller file
            // afterwards.
            QVBuffer best = search_png_balanced(image, original_size, strategy, false);
            best = try_face_palettes(image, image, faces, face_count, balanced_png_target(original_size),
                                     false, best, strategy);
            return try_alpha_snap(image, original_size, best, faces, face_count);
        }
    }
}
