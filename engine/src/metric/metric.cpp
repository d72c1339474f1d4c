// The acceptance test: the judges and the per-thread metric hook (see metric.h).
// The pixel loops are in metric_kernels.cpp.
#include "metric.h"

#include <cstdlib>
#include <cstring>

#include "metric_kernels.h"
#include "parallel_bands.h"
#include "thread_allowance.h"

namespace {

// One of the engine's two thread-local slots. Threads the engine starts begin empty.
thread_local QVMetricHook t_metric_hook = nullptr;

// Global limits and block limits per QVQuality code.
constexpr QVLevelLimits kBalancedLimits = {{10, 7.0, 10}, 14, 21, 28};
// Extreme is the loosest level: all six numbers lie above the balanced ones. Lossless is the
// tightest, yet it still lets pixels differ.
constexpr QVLevelLimits kExtremeLimits = {{17, 11.0, 18}, 22, 33, 45};
constexpr QVLevelLimits kLosslessLimits = {{7, 4.0, 5}, 10, 15, 20};

using u128 = unsigned __int128;

// Comparisons of at least this many pixels, by an engine call with threads to
// spare, sum bands of rows side by side: the sums are integers, so they add up
// to the same totals in any split.
constexpr uint64_t kBandedComparePixels = 262144;

// The candidate of a comparison: its pixels, or palette indices and entries.
struct CompareBands {
    // Shared by all bands of one comparison. The inputs are read only, and each band writes just
    // its own entry of sums and its own slice of luma_rows, so no locking is needed. Non-null
    // indices select the palette form, which leaves candidate null.
    const QVImage* original;
    const uint8_t* candidate;
    const uint8_t* indices;
    const uint8_t (*entries)[4];
    bool semi_transparent;
    uint32_t bands;
    int* luma_rows;  // 4 x width ints for each band, or null
    QVComparison sums[QV_MOST_BANDS];
};

// Adds up the rows from this band's start to the start of the next. With a width of 1000, band 2
// works in the 4000 ints from offset 8000. If the working space could not be allocated, the kernel
// is handed null rows.
void compare_band(void* context, uint32_t band) {
    auto* c = static_cast<CompareBands*>(context);
    const uint32_t h = c->original->height;
    const uint32_t w = c->original->width;
    const uint32_t first = band_start(h, c->bands, band), end = band_start(h, c->bands, band + 1);
    int* rows = c->luma_rows != nullptr ? c->luma_rows + size_t{band} * 4 * w : nullptr;
    if (c->indices != nullptr) {
        metric_global_palette_rows(&c->sums[band], c->original->rgba, c->indices, c->entries, w, first, end,
                                   c->semi_transparent, rows);
    } else {
        metric_global_rows(&c->sums[band], c->original->rgba, c->candidate, w, first, end,
                           c->semi_transparent, rows);
    }
}

// The comparison in as many bands as this engine call may use (one for small
// images), the band sums added up; invalid when any band is.
void compare_in_bands(QVComparison* out, CompareBands* c) {
    // The cap keeps the band number inside the fixed sums array. An image of 512 x 512 is just
    // large enough to be split, provided it has at least one row per band.
    uint32_t bands = engine_thread_allowance();
    if (bands > QV_MOST_BANDS) bands = QV_MOST_BANDS;
    const QVImage* original = c->original;
    if (bands < 2 || uint64_t{original->width} * original->height < kBandedComparePixels ||
        original->height < bands) {
        bands = 1;
    }
    c->bands = bands;
    // The working space of every band, allocated here on the calling thread.
    c->luma_rows = static_cast<int*>(std::malloc(size_t{bands} * 4 * original->width * sizeof(int) + 1));
    if (bands == 1) {
        compare_band(c, 0);
    } else {
        // Bands run only the kernels and never look at the metric hook, which belongs to the
        // calling thread. All of them must be finished before the working space is freed below.
        run_bands(bands, compare_band, c);
    }
    std::free(c->luma_rows);
    c->luma_rows = nullptr;
    *out = QVComparison{};
    // Invalid bands are looked for before anything is added, so an invalid result carries no
    // partial totals.
    for (uint32_t b = 0; b < bands; ++b) {
        if (c->sums[b].invalid) {
            out->invalid = true;
            return;
        }
    }
    for (uint32_t b = 0; b < bands; ++b) {
        const QVComparison& s = c->sums[b];
        out->rgb_sse += s.rgb_sse;
        out->luma_sse += s.luma_sse;
        out->premul_sse += s.premul_sse;
        out->pixels += s.pixels;
        out->edges += s.edges;
        out->lost_edges += s.lost_edges;
        out->semi_samples += s.semi_samples;
        out->big_errors += s.big_errors;
    }
}

// Tests every block by itself, because damage confined to a small area can vanish in the totals of
// a large image. Blocks at the right and bottom borders may be smaller, and their limits shrink
// with their area.
bool blocks_pass(const QVImage* original, const uint8_t* candidate, const QVLevelLimits* limits) {
    const uint64_t lb2 = static_cast<uint64_t>(limits->block_luma_rmse) * limits->block_luma_rmse;
    const uint64_t rb2 = static_cast<uint64_t>(limits->block_rgb_rmse) * limits->block_rgb_rmse;
    for (uint32_t y0 = 0; y0 < original->height; y0 += QV_METRIC_BLOCK) {
        const uint32_t bh = original->height - y0 < QV_METRIC_BLOCK ? original->height - y0 : QV_METRIC_BLOCK;
        for (uint32_t x0 = 0; x0 < original->width; x0 += QV_METRIC_BLOCK) {
            const uint32_t bw =
                original->width - x0 < QV_METRIC_BLOCK ? original->width - x0 : QV_METRIC_BLOCK;
            const uint64_t area = static_cast<uint64_t>(bw) * bh;
            QVBlockSums sums;
            metric_block_plain(&sums, original->rgba, candidate, original->width, x0, y0, bw, bh);
            // Comparing the sum with area times the squared limit tests the RMSE without a root or
            // a division. A block of 100 pixels with a luma limit of 14 passes up to 19600. The
            // colour sum covers three channels, hence the factor 3 below.
            if (sums.luma_sse > area * lb2) return false;
            if (sums.rgb_sse > 3 * area * rb2) return false;
            // Blocks with few edges are exempt, since one lost edge would already be a large
            // percentage. At a limit of 28%, a block with 50 edges may lose 14 but not 15.
            if (sums.edges >= QV_METRIC_BLOCK_MIN_EDGES &&
                100ull * sums.lost > static_cast<uint64_t>(limits->block_lost_edge_pct) * sums.edges) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" void compare_images(QVComparison* out, const QVImage* original, const uint8_t* candidate,
                               bool semi_transparent) {
    if (out == nullptr) return;
    *out = QVComparison{};
    if (original == nullptr || original->rgba == nullptr || candidate == nullptr) return;
    CompareBands c = {original, candidate, nullptr, nullptr, semi_transparent, 1, nullptr, {}};
    compare_in_bands(out, &c);
}

// A nonzero return from the hook makes its numbers final. On zero the built-in comparison runs
// instead and resets the result first, so nothing the hook wrote remains.
extern "C" void measure_candidate(QVComparison* out, const QVImage* original, const uint8_t* candidate,
                                  bool semi_transparent) {
    if (QVMetricHook hook = t_metric_hook) {
        *out = QVComparison{};
        if (hook(original, candidate, semi_transparent, out) != 0) return;
    }
    compare_images(out, original, candidate, semi_transparent);
}

// Every limit is inclusive and is tested by multiplying, so counts of zero need no special case:
// without edges, for instance, a single lost edge fails. The 128-bit products keep large images
// from overflowing.
extern "C" bool comparison_within_limits(const QVComparison* c, const QVAcceptLimits* limits) {
    if (c->invalid) return false;
    // The mean squared premultiplied error may reach 64 per semi-transparent sample, an RMSE of 8.
    // At most 1% of those samples may be big errors.
    if (c->premul_sse > static_cast<u128>(64) * c->semi_samples) return false;
    if (static_cast<u128>(100) * c->big_errors > c->semi_samples) return false;
    const u128 r2 = static_cast<u128>(limits->max_rgb_rmse) * limits->max_rgb_rmse;
    if (c->rgb_sse > static_cast<u128>(3) * c->pixels * r2) return false;
    const double l = limits->max_luma_rmse;
    if (static_cast<double>(c->luma_sse) > static_cast<double>(c->pixels) * (l * l)) return false;
    if (static_cast<u128>(100) * c->lost_edges > static_cast<u128>(limits->max_lost_edge_pct) * c->edges)
        return false;
    return true;
}

// Unknown codes get the balanced limits, so the result is never null. It points to constants that
// must not be freed.
extern "C" const QVLevelLimits* level_limits(QVQuality level) {
    switch (level) {
        case QV_QUALITY_EXTREME:
            return &kExtremeLimits;
        case QV_QUALITY_LOSSLESS:
            return &kLosslessLimits;
        default:
            return &kBalancedLimits;
    }
}

extern "C" bool accept_candidate(const QVImage* original, const QVImage* candidate, QVQuality level) {
    if (original == nullptr || candidate == nullptr) return false;
    // Both later steps index the candidate with the original's width and height, so a different
    // size must be refused before any pixel is read.
    if (original->width != candidate->width || original->height != candidate->height) return false;
    if (original->rgba == nullptr || candidate->rgba == nullptr) return false;
    const QVLevelLimits* limits = level_limits(level);
    QVComparison comparison;
    measure_candidate(&comparison, original, candidate->rgba, false);
    if (!comparison_within_limits(&comparison, &limits->global)) return false;
    // Runs only after the global test has passed. It reads the pixels directly, so a metric hook
    // can replace the global numbers but not this check.
    return blocks_pass(original, candidate->rgba, limits);
}

// Applies only the global limits. The candidate comes without dimensions, so the caller must
// supply width * height * 4 bytes laid out like the original.
extern "C" bool accept_with_limits(const QVImage* original, const uint8_t* candidate, bool semi_transparent,
                                   const QVAcceptLimits* limits) {
    if (original == nullptr || original->rgba == nullptr || candidate == nullptr || limits == nullptr)
        return false;
    QVComparison comparison;
    measure_candidate(&comparison, original, candidate, semi_transparent);
    return comparison_within_limits(&comparison, limits);
}

extern "C" bool accept_palette_with_limits(const QVImage* original, const uint8_t* indices,
                                           const uint8_t (*entries)[4], bool semi_transparent,
                                           const QVAcceptLimits* limits) {
    if (original == nullptr || original->rgba == nullptr || indices == nullptr || entries == nullptr ||
        limits == nullptr) {
        return false;
    }
    // Going through accept_with_limits gives the hook its say on palette candidates too. If the
    // pixels can't be allocated, the candidate is rejected rather than judged without the hook.
    if (t_metric_hook != nullptr) {
        // A hook judges pixels: build them.
        const size_t n = size_t{original->width} * original->height;
        auto* candidate = static_cast<uint8_t*>(std::malloc(n * 4));
        if (candidate == nullptr) return false;
        for (size_t i = 0; i < n; ++i) std::memcpy(candidate + i * 4, entries[indices[i]], 4);
        const bool ok = accept_with_limits(original, candidate, semi_transparent, limits);
        std::free(candidate);
        return ok;
    }
    // With no hook set, the kernel looks up palette entries itself and no RGBA copy is built.
    // Every index must have an entry, as none is range-checked here.
    QVComparison comparison;
    CompareBands c = {original, nullptr, indices, entries, semi_transparent, 1, nullptr, {}};
    compare_in_bands(&comparison, &c);
    return comparison_within_limits(&comparison, limits);
}

// Affects the calling thread only and lasts until the next call; null returns to the built-in
// metric. The previous hook is handed back so that a caller can restore it, which lets overrides
// nest.
extern "C" QVMetricHook set_metric_override(QVMetricHook hook) {
    QVMetricHook previous = t_metric_hook;
    t_metric_hook = hook;
    return previous;
}

// A hook does not follow work to another thread. Code that judges candidates there has to read it
// here first and set it on that thread.
extern "C" QVMetricHook current_metric_override(void) {
    return t_metric_hook;
}
