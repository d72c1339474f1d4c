// Gray document mode (see gray_document.h): the precheck with its histogram, the
// level chooser, the boundary variants and the rendition loop.
#include "gray_document.h"

#include <cstdlib>
#include <cstring>

#include "trace.h"
#include "webp_encoder.h"

namespace {

constexpr int kGrayValues = 256;
// Boundary shifts of the variants, in gray values.
constexpr int kVariant1InnerShift = 6;
constexpr int kVariant1LastShift = -18;
constexpr int kVariant2LastShift = -12;
// WebP efforts: every rendition, and the one slower re-encode of the best table.
constexpr float kRenditionEffort = 85.0f;
constexpr float kFinalEffort = 100.0f;
// Palette PNGs are written at the strongest zlib level.
constexpr int kPngZlibLevel = 9;

// Fills the histogram while checking that every pixel is opaque gray; stops at
// the first pixel that is not. Then the page must be 70% white and 1% black.
bool gray_page_histogram(const QVImage* image, uint64_t histogram[kGrayValues]) {
    std::memset(histogram, 0, kGrayValues * sizeof histogram[0]);
    const uint64_t n = static_cast<uint64_t>(image->width) * image->height;
    const uint8_t* p = image->rgba;
    for (uint64_t i = 0; i < n; ++i, p += 4) {
        if (p[3] != 255 || p[0] != p[1] || p[1] != p[2]) return false;
        ++histogram[p[0]];
    }
    return 10 * histogram[255] >= kGrayWhiteTenths * n && 100 * histogram[0] >= kGrayBlackHundredths * n;
}

// Memory a run owns, released on every way out.
struct Workspace {
    uint8_t* candidate = nullptr;  // RGBA rendition
    uint8_t* indices = nullptr;    // one level index a pixel
    QVBuffer best = {nullptr, 0};
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() {
        std::free(candidate);
        std::free(indices);
        std::free(best.data);
    }
    // Hands the best result to the caller.
    QVBuffer take_best() {
        QVBuffer b = best;
        best = QVBuffer{nullptr, 0};
        return b;
    }
};

bool cancelled(const std::atomic<uint8_t>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_acquire) != 0;
}

// Keeps `file` as the best when it is non-empty and smaller; releases it otherwise.
bool offer(QVBuffer* best, QVBuffer file) {
    if (file.size != 0 && (best->size == 0 || file.size < best->size)) {
        std::free(best->data);
        *best = file;
        return true;
    }
    std::free(file.data);
    return false;
}

// Prefix sums of the histogram: count, first and second moment up to (not
// including) each value.
struct Moments {
    uint64_t count[kGrayValues + 1];
    uint64_t sum[kGrayValues + 1];
    uint64_t squares[kGrayValues + 1];

    explicit Moments(const uint64_t histogram[kGrayValues]) {
        count[0] = sum[0] = squares[0] = 0;
        for (int v = 0; v < kGrayValues; ++v) {
            const uint64_t c = histogram[v];
            count[v + 1] = count[v] + c;
            sum[v + 1] = sum[v] + c * static_cast<uint64_t>(v);
            squares[v + 1] = squares[v] + c * static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
        }
    }

    // The level of the range [s, e].
    int level(int s, int e, int lo, int hi) const {
        if (s == 0) return lo;
        if (e == kGrayValues - 1) return hi;
        const uint64_t c = count[e + 1] - count[s];
        int l = c == 0 ? s : static_cast<int>((sum[e + 1] - sum[s] + c / 2) / c);
        if (l < lo) l = lo;
        if (l > hi) l = hi;
        return l;
    }

    // Squared error of the range [s, e] at its level. The true value is below
    // 2^64, so the unsigned wrap-around of the terms cancels out.
    uint64_t cost(int s, int e, int lo, int hi) const {
        const uint64_t l = static_cast<uint64_t>(level(s, e, lo, hi));
        const uint64_t c = count[e + 1] - count[s];
        const uint64_t s1 = sum[e + 1] - sum[s];
        const uint64_t s2 = squares[e + 1] - squares[s];
        return s2 - 2 * l * s1 + l * l * c;
    }
};

}  // namespace

void choose_gray_levels(const uint64_t histogram[256], QVPalette* palette, uint8_t lo, uint8_t hi) {
    if (histogram == nullptr || palette == nullptr) return;
    const int k_count = palette->count;
    if (k_count < 1 || k_count > kGrayMostLevels) return;
    const Moments m(histogram);

    // covered[i][j]: least cost of covering 0..j with i + 1 ranges; start[i][j]:
    // the first value of the last of those ranges.
    uint64_t covered[kGrayMostLevels][kGrayValues];
    uint8_t start[kGrayMostLevels][kGrayValues];
    for (int j = 0; j < kGrayValues; ++j) {
        covered[0][j] = m.cost(0, j, lo, hi);
        start[0][j] = 0;
    }
    for (int i = 1; i < k_count; ++i) {
        for (int j = i; j < kGrayValues; ++j) {
            uint64_t least = UINT64_MAX;
            int least_s = i;
            for (int s = i; s <= j; ++s) {
                const uint64_t c = covered[i - 1][s - 1] + m.cost(s, j, lo, hi);
                if (c < least) {
                    least = c;
                    least_s = s;
                }
            }
            covered[i][j] = least;
            start[i][j] = static_cast<uint8_t>(least_s);
        }
    }

    int levels[kGrayMostLevels];
    int end = kGrayValues - 1;
    for (int i = k_count - 1; i >= 1; --i) {
        const int s = start[i][end];
        levels[i] = m.level(s, end, lo, hi);
        end = s - 1;
    }
    levels[0] = lo;
    for (int i = 0; i < k_count; ++i) {
        const auto l = static_cast<uint8_t>(levels[i]);
        palette->entries[i][0] = palette->entries[i][1] = palette->entries[i][2] = l;
        palette->entries[i][3] = 255;
    }
}

void gray_value_map(const uint8_t* levels, int count, int variant, uint8_t map[256]) {
    int boundary[kGrayMostLevels];
    const int last = count - 2;
    for (int k = 0; k <= last; ++k) {
        int b = (levels[k] + levels[k + 1]) >> 1;
        if (variant == 1) {
            if (k > 0 && k < last) b += kVariant1InnerShift;
            if (k == last && k > 0) b += kVariant1LastShift;
        } else if (variant == 2 && k == last) {
            b += kVariant2LastShift;
        }
        if (b < levels[k]) b = levels[k];
        if (b >= levels[k + 1]) b = levels[k + 1] - 1;
        boundary[k] = b;
    }
    for (int v = 0; v < kGrayValues; ++v) {
        int index = count - 1;
        for (int k = 0; k <= last; ++k) {
            if (v <= boundary[k]) {
                index = k;
                break;
            }
        }
        map[v] = static_cast<uint8_t>(index);
    }
}

extern "C" QVBuffer encode_gray_document(const QVImage* image, size_t target, bool webp,
                                         const uint8_t* levels, bool extra_variants,
                                         const std::atomic<uint8_t>* cancel) {
    const QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0 ||
        levels == nullptr) {
        return none;
    }
    uint64_t histogram[kGrayValues];
    if (!gray_page_histogram(image, histogram)) return none;

    const size_t n = static_cast<size_t>(image->width) * image->height;
    Workspace ws;
    ws.candidate = static_cast<uint8_t*>(std::malloc(n * 4));
    ws.indices = static_cast<uint8_t*>(std::malloc(n));
    if (ws.candidate == nullptr || ws.indices == nullptr) return none;
    const QVImage rendition = {ws.candidate, image->width, image->height};

    // Level counts and boundary variants.
    const int a = levels[0], b = levels[1], middle = (a + b + 1) >> 1;
    const bool small_webp = webp && n <= kGraySmallWebpPixels;
    int counts[3] = {a, b, middle};
    int count_total = 2;
    int variants = 2;
    if (small_webp && extra_variants) {
        variants = 3;
        if (middle != a && middle != b) count_total = 3;
    }

    // The value-to-level table of the smallest WebP (small WebP mode).
    uint8_t best_table[kGrayValues];
    bool have_table = false;

    for (int c = 0; c < count_total; ++c) {
        const int k_count = counts[c];
        if (k_count < kGrayFewestLevels || k_count > kGrayMostLevels) continue;
        QVPalette palette;
        std::memset(&palette, 0, sizeof palette);
        palette.count = k_count;
        palette.small_window = 1;
        palette.indices = ws.indices;
        choose_gray_levels(histogram, &palette, 0, 255);
        uint8_t level_of[kGrayMostLevels];
        for (int k = 0; k < k_count; ++k) level_of[k] = palette.entries[k][0];

        for (int v = 0; v < variants; ++v) {
            if (cancelled(cancel)) return ws.take_best();
            uint8_t map[kGrayValues];
            gray_value_map(level_of, k_count, v, map);
            uint8_t table[kGrayValues];
            for (int g = 0; g < kGrayValues; ++g) table[g] = level_of[map[g]];
            const uint8_t* src = image->rgba;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t g = src[i * 4];
                ws.indices[i] = map[g];
                uint8_t* px = ws.candidate + i * 4;
                px[0] = px[1] = px[2] = table[g];
                px[3] = 255;
            }

            QVComparison comparison;
            measure_candidate(&comparison, image, ws.candidate, false);
            if (!comparison_within_limits(&comparison, &kGrayDocumentLimits)) {
                QV_TRACE_CANDIDATE(webp ? "gray_webp" : "gray_png", k_count * 10 + v, 0, 0);
                continue;
            }
            const QVBuffer file =
                webp ? encode_webp(&rendition, true, 0, cancel, false, nullptr, kRenditionEffort)
                     : write_png(image, false, 1, &palette, nullptr, QV_PNG_NO_CAP, false, kPngZlibLevel);
            QV_TRACE_CANDIDATE(webp ? "gray_webp" : "gray_png", k_count * 10 + v, 0, file.size);
            if (offer(&ws.best, file) && small_webp) {
                std::memcpy(best_table, table, sizeof table);
                have_table = true;
            }
            if (ws.best.size >= 1 && ws.best.size <= target) return ws.take_best();
        }
    }

    if (small_webp && have_table && ws.best.size != 0) {
        const uint8_t* src = image->rgba;
        for (size_t i = 0; i < n; ++i) {
            uint8_t* px = ws.candidate + i * 4;
            px[0] = px[1] = px[2] = best_table[src[i * 4]];
            px[3] = 255;
        }
        offer(&ws.best, encode_webp(&rendition, true, 0, cancel, true, nullptr, kFinalEffort));
    }
    return ws.take_best();
}
