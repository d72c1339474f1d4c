// Gray scan renditions (see gray_scan.h): recognition, the rendition tables, the
// ink-stroke test and the phase itself.
#include "gray_scan.h"

#include <webp/decode.h>

#include <cstdlib>
#include <cstring>

#include "engine_internal.h"
#include "gray_document.h"
#include "metric.h"
#include "png_writer.h"
#include "trace.h"
#include "webp_encoder.h"

namespace {

constexpr int kGrayValues = 256;
// Stroke depths: d1 is a third of the ink's depth within [18, 48]; d2 two
// thirds of it, at most 120.
constexpr int kStrokeDepthLeast = 18;
constexpr int kStrokeDepthMost = 48;
constexpr int kStrongDepthMost = 120;
// Thresholds lie 4 above the midpoint of two levels, the last one (just below
// the paper) 16 below it, so that faint ink stays ink.
constexpr int kThresholdRaise = 4;
constexpr int kLastThresholdDrop = 16;
// Level counts after the strategy's pair.
constexpr int kFewLevels[] = {4, 3};
// Lossless efforts: every rendition, and the one re-encode of a nearly fitting
// best; lossy qualities of the page itself once renditions are too large.
constexpr float kRenditionEffort = 65.0f;
constexpr float kRetryEffort = 92.0f;
constexpr float kLossyQualities[] = {52.0f, 70.0f};
// The best rendition is re-encoded when it misses the target by at most this
// fraction of the original (original div 50).
constexpr size_t kRetryMarginDivisor = 50;
// Tiles of the stroke test.
constexpr uint32_t kTile = 32;
// Global tests every candidate must pass first.
constexpr QVAcceptLimits kGrayScanLimits = {7, 5.0, 11};

bool fits(const QVBuffer& b, size_t target) {
    return b.size >= 1 && b.size <= target;
}

void release(QVBuffer* b) {
    std::free(b->data);
    *b = QVBuffer{nullptr, 0};
}

// Replaces *best by `file` when the file is non-empty and smaller (or there is
// no best); releases the file otherwise.
bool offer(QVBuffer* best, QVBuffer file) {
    if (file.size != 0 && (best->size == 0 || file.size < best->size)) {
        std::free(best->data);
        *best = file;
        return true;
    }
    std::free(file.data);
    return false;
}

// Every pixel of `out` (RGBA, the image's size) becomes the table's level of
// the source pixel's R value, opaque.
void render(const QVImage* image, const uint8_t table[kGrayValues], uint8_t* out) {
    const size_t n = static_cast<size_t>(image->width) * image->height;
    const uint8_t* src = image->rgba;
    for (size_t i = 0; i < n; ++i, src += 4, out += 4) {
        out[0] = out[1] = out[2] = table[src[0]];
        out[3] = 255;
    }
}

// Per-tile counts of the stroke test.
struct TileCounts {
    uint32_t ink, faded, spurious;
};

}  // namespace

bool analyze_gray_scan(const QVImage* image, QVGrayScan* scan) {
    if (image == nullptr || image->rgba == nullptr || scan == nullptr) return false;
    const uint64_t n = static_cast<uint64_t>(image->width) * image->height;
    if (n < 1 || n > kGrayScanMostPixels) return false;

    uint64_t* histogram = scan->histogram;
    std::memset(histogram, 0, sizeof scan->histogram);
    const uint8_t* p = image->rgba;
    for (uint64_t i = 0; i < n; ++i, p += 4) {
        if (p[3] != 255 || p[0] != p[1] || p[1] != p[2]) return false;
        ++histogram[p[0]];
    }

    int paper = 0;
    for (int v = 1; v < kGrayValues; ++v) {
        if (histogram[v] > histogram[paper]) paper = v;
    }
    if (paper >= kGrayScanDarkPaperBelow && paper < kGrayScanLightPaperFrom) return false;
    if (10 * histogram[paper] < 7 * n) return false;

    scan->white_page = 10 * histogram[255] >= 7 * n && 100 * histogram[0] >= n ? 1 : 0;
    scan->dark = paper < kGrayScanDarkPaperBelow ? 1 : 0;
    if (scan->dark) {
        for (int v = 0; v < kGrayValues / 2; ++v) {
            const uint64_t t = histogram[v];
            histogram[v] = histogram[255 - v];
            histogram[255 - v] = t;
        }
        paper = 255 - paper;
    }

    // paper >= 224 here, so the deep range is never empty.
    uint64_t deep = 0;
    for (int v = 0; v <= paper - kGrayScanInkDepth; ++v) deep += histogram[v];
    if (200 * deep < n) return false;

    uint64_t cumulative = 0;
    int ink = 0;
    for (int v = 0; v < kGrayValues; ++v) {
        cumulative += histogram[v];
        if (1000 * cumulative >= n) {
            ink = v;
            break;
        }
    }
    scan->ink = ink;
    scan->paper = paper;
    return true;
}

void gray_scan_stroke_depths(const QVGrayScan* scan, int* d1, int* d2) {
    const int span = scan->paper - scan->ink;
    int a = span / 3;
    if (a < kStrokeDepthLeast) a = kStrokeDepthLeast;
    if (a > kStrokeDepthMost) a = kStrokeDepthMost;
    int b = 2 * span / 3;
    if (b > kStrongDepthMost) b = kStrongDepthMost;
    *d1 = a;
    *d2 = b;
}

void gray_scan_thresholds(const uint8_t* levels, int n, int cut1, int cut2, int* thresholds) {
    for (int j = 0; j + 1 < n; ++j) {
        const int lo = levels[j], hi = levels[j + 1];
        const int middle = (lo + hi) / 2;
        int t = j == n - 2 ? middle - kLastThresholdDrop : middle + kThresholdRaise;
        if (cut1 >= lo && cut1 < hi) {
            t = cut1;
        } else if (cut2 >= lo && cut2 < hi) {
            t = cut2;
        }
        if (t < lo) t = lo;
        if (t > hi) t = hi;
        thresholds[j] = t;
    }
}

void gray_scan_level_table(const QVGrayScan* scan, const uint8_t* levels, int n, uint8_t table[256]) {
    int d1 = 0, d2 = 0;
    gray_scan_stroke_depths(scan, &d1, &d2);
    int thresholds[kGrayMostLevels];
    if (n > kGrayMostLevels) n = kGrayMostLevels;
    if (n >= 2) gray_scan_thresholds(levels, n, scan->paper - d1, scan->paper - d2, thresholds);
    for (int v = 0; v < kGrayValues; ++v) {
        int k = 0;
        for (int j = 0; j + 1 < n; ++j) {
            if (thresholds[j] < v) ++k;
        }
        const int level = n >= 1 ? levels[k] : 0;
        if (scan->dark) {
            table[255 - v] = static_cast<uint8_t>(255 - level);
        } else {
            table[v] = static_cast<uint8_t>(level);
        }
    }
}

bool accept_gray_scan(const QVImage* image, const uint8_t* candidate, const QVGrayScan* scan) {
    if (image == nullptr || scan == nullptr) return false;
    const uint32_t w = image->width, h = image->height;
    if (w == 0 || h == 0) return true;  // nothing to compare, no strokes to lose
    if (image->rgba == nullptr || candidate == nullptr) return false;

    QVComparison comparison;
    measure_candidate(&comparison, image, candidate, false);
    if (!comparison_within_limits(&comparison, &kGrayScanLimits)) return false;

    int d1 = 0, d2 = 0;
    gray_scan_stroke_depths(scan, &d1, &d2);
    const int paper = scan->dark ? 255 - scan->paper : scan->paper;
    const int sign = scan->dark ? -1 : 1;
    const int faint = d1 / 2;

    const uint32_t tiles_across = (w + kTile - 1) / kTile;
    auto* tiles = static_cast<TileCounts*>(std::calloc(tiles_across, sizeof(TileCounts)));
    if (tiles == nullptr) return false;

    uint64_t ink = 0, faded = 0, spurious = 0, strong = 0, m1 = 0, m2 = 0;
    bool rejected = false;
    const uint8_t* o = image->rgba;
    const uint8_t* c = candidate;
    for (uint32_t y = 0; y < h && !rejected; ++y) {
        for (uint32_t x = 0; x < w; ++x, o += 4, c += 4) {
            const int depth_o = (paper - o[0]) * sign;
            const int depth_c = (paper - c[0]) * sign;
            TileCounts& t = tiles[x / kTile];
            if (depth_o >= d1) {
                ++t.ink;
                if (10 * depth_c < 7 * depth_o) ++t.faded;
            } else if (depth_o <= faint && depth_c >= d1) {
                ++t.spurious;
            }
            strong += depth_o >= d2 ? 1 : 0;
            m1 += (depth_o >= d1) != (depth_c >= d1) ? 1 : 0;
            m2 += (depth_o >= d2) != (depth_c >= d2) ? 1 : 0;
        }
        if (y % kTile == kTile - 1 || y == h - 1) {
            for (uint32_t i = 0; i < tiles_across; ++i) {
                const TileCounts& t = tiles[i];
                if (10ull * t.faded > t.ink + 10ull || 10ull * t.spurious > t.ink + 10ull) rejected = true;
                ink += t.ink;
                faded += t.faded;
                spurious += t.spurious;
            }
            std::memset(tiles, 0, tiles_across * sizeof(TileCounts));
        }
    }
    std::free(tiles);
    if (rejected) return false;
    return 50 * faded <= ink && 50 * spurious <= ink && 100 * m1 <= ink && 20 * m2 <= strong;
}

extern "C" QVBuffer encode_gray_scan(const QVImage* image, size_t original_size, const QVStrategy* strategy,
                                     bool* document_tried) {
    QVBuffer none = {nullptr, 0};
    if (document_tried != nullptr) *document_tried = false;
    if (image == nullptr || image->rgba == nullptr || strategy == nullptr) return none;
    if (original_size < kGrayScanSmallestOriginal) return none;
    QVGrayScan scan;
    if (!analyze_gray_scan(image, &scan)) return none;
    const size_t target = original_size / 10;

    // A white page is a gray document; its answer stands whatever its size.
    if (scan.white_page) {
        if (document_tried != nullptr) *document_tried = true;
        return encode_gray_document(image, target, true, strategy->gray_balanced, false, nullptr);
    }

    // The page itself, losslessly, may already fit.
    QVBuffer self = encode_webp(image, true, 0, nullptr, false, nullptr, kRenditionEffort);
    if (fits(self, target)) return self;
    release(&self);

    const size_t n = static_cast<size_t>(image->width) * image->height;
    auto* working = static_cast<uint8_t*>(std::malloc(n * 4));
    if (working == nullptr) return none;
    const QVImage rendition = {working, image->width, image->height};

    const uint8_t a = strategy->gray_balanced[0], b = strategy->gray_balanced[1];
    const int counts[] = {a > b ? a : b, a < b ? a : b, kFewLevels[0], kFewLevels[1]};
    QVBuffer best = {nullptr, 0};
    uint8_t best_table[kGrayValues];
    for (int count : counts) {
        if (count < 1 || count > kGrayMostLevels) continue;
        QVPalette palette;
        std::memset(&palette, 0, sizeof palette);
        palette.count = count;
        choose_gray_levels(scan.histogram, &palette, static_cast<uint8_t>(scan.ink),
                           static_cast<uint8_t>(scan.paper));
        uint8_t levels[kGrayMostLevels];
        for (int k = 0; k < count; ++k) levels[k] = palette.entries[k][0];
        uint8_t table[kGrayValues];
        gray_scan_level_table(&scan, levels, count, table);
        render(image, table, working);

        size_t written = 0;
        if (accept_gray_scan(image, working, &scan)) {
            const QVBuffer file = encode_webp(&rendition, true, 0, nullptr, false, nullptr, kRenditionEffort);
            written = file.size;
            if (offer(&best, file)) std::memcpy(best_table, table, sizeof table);
        }
        QV_TRACE_CANDIDATE("gray_scan", count, 100, written);
        (void)written;
        if (fits(best, target)) break;
    }

    // A best that misses the target by little gets one more effortful encode.
    if (best.size != 0 && !fits(best, target) && best.size - target <= original_size / kRetryMarginDivisor) {
        render(image, best_table, working);
        offer(&best, encode_webp(&rendition, true, 0, nullptr, false, nullptr, kRetryEffort));
    }
    std::free(working);

    if (best.size == 0 || fits(best, target)) return best;

    // Renditions too large: a lossy file of the page may keep the strokes in less.
    for (float quality : kLossyQualities) {
        QVBuffer lossy = encode_webp(image, false, 0, nullptr, false, nullptr, quality);
        if (lossy.size != 0 && lossy.size < best.size) {
            int w = 0, h = 0;
            uint8_t* decoded = WebPDecodeRGBA(lossy.data, lossy.size, &w, &h);
            const bool same = decoded != nullptr && w > 0 && h > 0 &&
                              static_cast<uint32_t>(w) == image->width &&
                              static_cast<uint32_t>(h) == image->height;
            const bool accepted = same && accept_gray_scan(image, decoded, &scan);
            WebPFree(decoded);
            if (accepted) {
                release(&best);
                best = lossy;
                lossy = QVBuffer{nullptr, 0};
            }
        }
        release(&lossy);
        if (fits(best, target)) break;
    }
    return best;
}
