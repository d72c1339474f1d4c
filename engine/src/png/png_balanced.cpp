// The balanced PNG search (see png_balanced.h).
#include "png_balanced.h"

#include <cstdlib>
#include <cstring>

#include "block_smoothing.h"
#include "engine_internal.h"
#include "face_mask.h"
#include "png_palette.h"
#include "png_writer.h"
#include "side_by_side.h"
#include "trace.h"

namespace {

constexpr int kFullPalette = 256;
constexpr int kZlibLevel = 9;
// Truecolour fallbacks: a posterized file must beat the kept one by 1/50 (2%).
constexpr size_t kPosterizeGainDivisor = 50;
// What one PNG write at zlib level 9 holds besides its output: the deflate
// state (window, hash chains, pending buffer) and libpng's rows, rounded up.
constexpr uint64_t kWriterStateBytes = 384 * 1024;
// Alpha snap: the posterize step of the snapped file.
constexpr int kAlphaSnapStep = 4;

void release(QVBuffer* b) {
    std::free(b->data);
    b->data = nullptr;
    b->size = 0;
}

bool fits(const QVBuffer& b, size_t target) {
    return fits_size_target(b.size, target);
}

// Pixel classes of an image by alpha.
struct AlphaCounts {
    size_t transparent = 0;
    size_t semi = 0;
    size_t opaque = 0;
};

AlphaCounts count_alpha(const QVImage* image) {
    AlphaCounts c;
    const size_t n = size_t{image->width} * image->height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = image->rgba[i * 4 + 3];
        if (a == 0) {
            ++c.transparent;
        } else if (a == 255) {
            ++c.opaque;
        } else {
            ++c.semi;
        }
    }
    return c;
}

// Small images at least an eighth transparent and an eighth opaque, with some
// (more than 2%, at most 12.5% of the opaque) semi-transparent pixels.
bool small_mixed_alpha(const QVImage* image) {
    if (image->width > QV_BALANCED_SMALL_MIXED_SIDE || image->height > QV_BALANCED_SMALL_MIXED_SIDE)
        return false;
    const AlphaCounts c = count_alpha(image);
    const size_t n = size_t{image->width} * image->height;
    return c.semi <= c.opaque / 8 && c.transparent >= n / 8 && c.opaque >= n / 8 && c.semi > c.opaque / 50;
}

// A palette attempt: its file, and whether the palette was to be had at all
// (a file, or one that would have passed the attempt's cap).
struct PaletteTry {
    QVBuffer file;
    bool made;
};

// Each attempt is written under the largest size at which the search could
// still use it, so that a hopeless file gives up part way through its deflate
// instead of being written whole and thrown away; a file under its cap is the
// file it always was, and the decisions below read only what the caps keep.
PaletteTry palette(const QVImage* image, int colours, bool dither, int bucket_colours, QVPaletteMemo* memo,
                   size_t cap) {
    bool over_cap = false;
    QVBuffer file = encode_png_palette_capped(image, colours, dither, false, bucket_colours, nullptr, 0, memo,
                                              cap, &over_cap);
    return {file, file.size > 0 || over_cap};
}

// The cap of an attempt that is only kept when it fits the target or is smaller
// than the kept file (`best`, empty at first): a kept file leaves the search
// only when it is below the original's size (step 9 compares it with the
// truecolour reference, which is never above the original's), so a file the
// size of the kept one or of the original, or larger, is never used. The cap is
// never below the target: a fitting file is never cut off.
size_t cap_below_best(const QVBuffer& best, size_t original_size, size_t target) {
    size_t bound = original_size;
    if (best.size > 0 && best.size < bound) bound = best.size;
    const size_t cap = bound > 0 ? bound - 1 : 0;
    return cap > target ? cap : target;
}

QVBuffer truecolour(const QVImage* image, bool has_alpha, int step, size_t cap) {
    QVBuffer png = write_png(image, has_alpha, step, nullptr, nullptr, cap, false, kZlibLevel);
    QV_TRACE_CANDIDATE("truecolour", step, 100, png.size);
    return png;
}

// The truecolour fallbacks: plain, then posterized by 2 and by 4, each taken
// when smaller than the file kept before it (the original at first), the
// posterized ones only when smaller by 1/50 of it; the first taken one that fits
// the target ends the search.
//
// A file is only ever taken below the original's size (the posterized ones at
// least 1/50 below it), so each write is capped there: one that would pass the
// cap gives up early and counts as nothing, which it would have been. The three
// writes are independent, so they run side by side where the call has threads
// and memory for them; the decisions follow the order above.
struct TruecolourLadder {
    static constexpr int kSteps[] = {1, 2, 4};
    static constexpr uint32_t kJobs = sizeof kSteps / sizeof kSteps[0];

    const QVImage* image;
    bool has_alpha;
    size_t target;
    size_t reference;  // the size to beat: the original's, then the kept file's
    size_t caps[kJobs];
    QVBuffer kept = {nullptr, 0};
    QVBuffer files[kJobs] = {};

    TruecolourLadder(const QVImage* im, size_t original_size, size_t fit_target)
        : image(im), has_alpha(image_has_alpha(im)), target(fit_target), reference(original_size) {
        // Taken files: plain below the original; posterized below the kept
        // file by at least 1/50 of it, so at most r - r/50 for a kept r no
        // larger than the original (r - r/50 grows with r).
        const size_t gain = original_size / kPosterizeGainDivisor;
        caps[0] = original_size - 1;
        for (uint32_t j = 1; j < kJobs; ++j) caps[j] = original_size - (gain > 1 ? gain : 1);
        if (original_size == 0) {
            for (size_t& c : caps) c = 0;  // nothing can be taken
        }
    }
    ~TruecolourLadder() {
        for (QVBuffer& f : files) release(&f);
        release(&kept);
    }
    TruecolourLadder(const TruecolourLadder&) = delete;
    TruecolourLadder& operator=(const TruecolourLadder&) = delete;

    static void encode(void* context, uint32_t job) {
        auto* l = static_cast<TruecolourLadder*>(context);
        l->files[job] = truecolour(l->image, l->has_alpha, kSteps[job], l->caps[job]);
    }

    static bool decide(void* context, uint32_t job) {
        auto* l = static_cast<TruecolourLadder*>(context);
        QVBuffer r = l->files[job];
        l->files[job] = QVBuffer{nullptr, 0};
        const bool taken = r.size > 0 && r.size < l->reference &&
                           (job == 0 || l->reference - r.size >= l->reference / kPosterizeGainDivisor);
        if (!taken) {
            release(&r);
            return false;
        }
        release(&l->kept);
        l->kept = r;
        l->reference = r.size;
        return fits(l->kept, l->target);
    }

    // True when a taken file fits the target (then it is the kept one).
    bool run() {
        // A write holds its output buffer (which grows by doubling, never past
        // the cap) and the deflate state. The writes beyond the first may hold
        // together half as much as the image's own pixels.
        const uint64_t pixels = uint64_t{image->width} * image->height;
        const uint64_t raw = (uint64_t{image->width} * (has_alpha ? 4 : 3) + 1) * image->height;
        const uint64_t output = 2 * raw < caps[0] ? 2 * raw : caps[0];
        const uint32_t width = ladder_width_for_memory(output + kWriterStateBytes, 2 * pixels, kJobs);
        const QVLadder l = {encode, decide, this};
        return run_ladder(kJobs, width, &l) < kJobs;
    }

    QVBuffer take_kept() {
        QVBuffer k = kept;
        kept = QVBuffer{nullptr, 0};
        return k;
    }
};

// The palette budgets in order; the first that fits the target, else nothing.
QVBuffer png_budgets(const QVImage* image, size_t target, int bucket_colours, const QVStrategy* strategy,
                     QVPaletteMemo* memo) {
    QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || strategy == nullptr) return none;
    // Only a fitting file is taken: each is capped at the target. A palette not
    // to be had at all ends the ladder; one that would pass the cap does not.
    for (uint8_t colours : strategy->png_budgets) {
        PaletteTry r = palette(image, colours, false, bucket_colours, memo, target);
        if (!r.made) break;
        if (fits(r.file, target)) return r.file;
        release(&r.file);
    }
    return none;
}

QVBuffer search(const QVImage* image, size_t original_size, const QVStrategy* strategy, bool smoothing) {
    const size_t target = balanced_png_target(original_size);
    QVBuffer best = {nullptr, 0};

    // 1. Full palettes, dithered first. A fitting result ends the search. Both
    // quantize the same samples: the plain one takes the dithered one's palette,
    // and every later palette takes its clusters from the splits of the first.
    QVPaletteMemo full_palette = {};
    QVBuffer dithered =
        palette(image, kFullPalette, true, 0, &full_palette, cap_below_best(best, original_size, target))
            .file;
    if (fits(dithered, target)) return dithered;
    const PaletteTry plain = palette(image, kFullPalette, false, 0, &full_palette,
                                     cap_below_best(dithered, original_size, target));
    if (fits(plain.file, target)) {
        release(&dithered);
        return plain.file;
    }
    const bool plain_made = plain.made;
    best = dithered;
    keep_smaller(&best, plain.file.data, plain.file.size);

    // 2. Fewer colours, as long as the palette itself was acceptable.
    if (plain_made && target > 0) {
        QVBuffer r = png_budgets(image, target, 0, strategy, &full_palette);
        if (r.size > 0) {
            release(&best);
            return r;
        }
    }

    // 3. Small images with some soft edges: few colours per alpha bucket.
    if (target > 0 && small_mixed_alpha(image)) {
        for (int colours : QV_BALANCED_SMALL_MIXED_LADDER) {
            QVBuffer r = palette(image, colours, false, QV_BALANCED_SMALL_MIXED_BUCKET, &full_palette,
                                 cap_below_best(best, original_size, target))
                             .file;
            if (fits(r, target)) {
                release(&best);
                return r;
            }
            keep_smaller(&best, r.data, r.size);
        }
    }

    // 4. Full palettes with per-bucket entries; remember the best bucket size.
    // The first one's size is needed whatever it is; a later one only counts
    // when smaller than the best bucket size so far (which, not fitting, is
    // above the target).
    int best_bucket = 0;
    size_t best_bucket_size = 0;
    for (int bucket : QV_BALANCED_BUCKET_LADDER) {
        const size_t cap = best_bucket == 0 ? QV_PNG_NO_CAP : best_bucket_size - 1;
        QVBuffer r = palette(image, kFullPalette, false, bucket, &full_palette, cap).file;
        if (fits(r, target)) {
            release(&best);
            return r;
        }
        if (r.size > 0 && (best_bucket == 0 || r.size < best_bucket_size)) {
            best_bucket = bucket;
            best_bucket_size = r.size;
        }
        keep_smaller(&best, r.data, r.size);
    }

    // 5. Fewer colours with the best bucket size.
    if (target > 0 && best_bucket > 0) {
        QVBuffer r = png_budgets(image, target, best_bucket, strategy, &full_palette);
        if (r.size > 0) {
            release(&best);
            return r;
        }
    }

    // 6. Gray document mode.
    if (target > 0) {
        QVBuffer r = encode_gray_document(image, target, false, strategy->gray_balanced, false, nullptr);
        if (fits(r, target)) {
            release(&best);
            return r;
        }
        keep_smaller(&best, r.data, r.size);
    }

    // 7. Block smoothing of large soft images (capped at the target).
    if (smoothing) {
        QVBuffer r = try_block_smoothing(image, target);
        if (r.size > 0) {
            release(&best);
            return r;
        }
    }

    // 8. Truecolour: plain, then lightly posterized when clearly smaller.
    TruecolourLadder ladder(image, original_size, target);
    if (ladder.run()) {
        release(&best);
        return ladder.take_kept();
    }
    const size_t reference = ladder.reference;
    QVBuffer kept = ladder.take_kept();

    // 9. The best palette or gray result when it beats the truecolour files.
    if (best.size > 0 && best.size < reference) {
        release(&kept);
        return best;
    }
    release(&best);
    return kept;
}

}  // namespace

extern "C" {

void keep_smaller(QVBuffer* kept, uint8_t* data, size_t size) {
    if (size > 0 && (kept->size == 0 || size < kept->size)) {
        std::free(kept->data);
        kept->data = data;
        kept->size = size;
    } else {
        std::free(data);
    }
}

QVBuffer try_png_budgets(const QVImage* image, size_t target, int bucket_colours,
                         const QVStrategy* strategy) {
    return png_budgets(image, target, bucket_colours, strategy, nullptr);
}

QVBuffer search_png_balanced(const QVImage* image, size_t original_size, const QVStrategy* strategy,
                             bool smoothing) {
    QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0 ||
        strategy == nullptr) {
        return none;
    }
    return search(image, original_size, strategy, smoothing);
}

QVBuffer try_alpha_snap(const QVImage* image, size_t original_size, QVBuffer best, const QVFaceRegion* faces,
                        size_t face_count) {
    const size_t target = balanced_png_target(original_size);
    if (image == nullptr || image->rgba == nullptr || target == 0 || fits(best, target)) return best;

    const size_t n = size_t{image->width} * image->height;
    size_t transparent = 0, nearly_opaque = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = image->rgba[i * 4 + 3];
        transparent += a == 0;
        nearly_opaque += a == 253 || a == 254;
    }
    const size_t visible = n - transparent;
    if (transparent == 0 || nearly_opaque == 0 || nearly_opaque < visible - visible / 4) return best;

    auto* pixels = static_cast<uint8_t*>(std::malloc(n * 4));
    if (pixels == nullptr) return best;
    std::memcpy(pixels, image->rgba, n * 4);
    for (size_t i = 0; i < n; ++i) {
        uint8_t& a = pixels[i * 4 + 3];
        if (a == 253 || a == 254) a = 255;
    }
    const QVImage copy = {pixels, image->width, image->height};

    uint8_t* mask = nullptr;
    if (faces != nullptr && face_count > 0) {
        mask = build_face_mask(image->width, image->height, image, faces, face_count);
        if (mask == nullptr) {
            std::free(pixels);
            return best;
        }
    }
    const size_t cap = (best.size > 0 ? best.size : original_size) - 1;
    QVBuffer snapped = write_png(&copy, true, kAlphaSnapStep, nullptr, mask, cap, false, kZlibLevel);
    QV_TRACE_CANDIDATE("alpha_snap", kAlphaSnapStep, 100, snapped.size);
    std::free(mask);
    std::free(pixels);
    keep_smaller(&best, snapped.data, snapped.size);
    return best;
}

QVBuffer encode_png_balanced(const QVImage* image, size_t original_size, const QVStrategy* strategy) {
    QVBuffer best = search_png_balanced(image, original_size, strategy, true);
    return try_alpha_snap(image, original_size, best, nullptr, 0);
}

}  // extern "C"
