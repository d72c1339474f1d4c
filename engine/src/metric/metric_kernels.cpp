// Plain per-pixel loops of the acceptance test (see metric_kernels.h).
#include "metric_kernels.h"

#include <immintrin.h>

#include <cstdlib>
#include <type_traits>
#include <utility>

namespace {

constexpr int kEdgeStep = 50;         // a luma step of at least this is an edge
constexpr int kBigError = 33;         // premultiplied differences from this on are big
constexpr int kAlphaSlack = 8;        // semi-transparent alpha may move this far
constexpr uint32_t kSemiSamples = 6;  // values per semi-transparent pixel: 3 over black, 3 over white

inline uint64_t sq(int v) {
    return static_cast<uint64_t>(static_cast<int64_t>(v) * v);
}

// Counts one neighbour step of the original (s) against the candidate's (t).
inline void count_edge(int s, int t, uint64_t& edges, uint64_t& lost) {
    if (std::abs(s) < kEdgeStep) return;
    ++edges;
    if (metric_edge_lost(s, t)) ++lost;
}

// The candidate as pixels of its own.
struct PixelCandidate {
    const uint8_t* rgba;
    size_t width;
    const uint8_t* at(size_t y, size_t x) const { return rgba + (y * width + x) * 4; }
    int luma(size_t y, size_t x) const { return metric_luma_premul(at(y, x)); }
};

// The candidate as palette indices: each pixel is the entry its index names,
// whose premultiplied luma is looked up.
struct PaletteCandidate {
    const uint8_t* indices;
    const uint8_t (*entries)[4];
    size_t width;
    int lumas[256];
    const uint8_t* at(size_t y, size_t x) const { return entries[indices[y * width + x]]; }
    int luma(size_t y, size_t x) const { return lumas[indices[y * width + x]]; }
};

// The global pass over rows first_row to end_row - 1, pixel by pixel in row
// order, each luma computed where it is read: the way without memory for rows.
template <typename Candidate>
void global_rows_direct(QVComparison* out, const uint8_t* original, const Candidate& cand, uint32_t width,
                        uint32_t first_row, uint32_t end_row, bool semi_transparent) {
    QVComparison r = {};
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (uint32_t y = first_row; y < end_row; ++y) {
        const uint8_t* row_o = original + size_t{y} * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* po = row_o + static_cast<size_t>(x) * 4;
            const uint8_t* pc = cand.at(y, x);
            const int ao = po[3];
            const int ac = pc[3];
            if (semi_transparent && ao > 0 && ao < 255) {
                if (ac < 1 || ac > 254 || std::abs(ac - ao) > kAlphaSlack) {
                    *out = QVComparison{};
                    out->invalid = true;
                    return;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const int co = po[ch];
                    const int cc = pc[ch];
                    const int k = (co * ao - cc * ac) / 255;
                    const int w = (ao * (co - 255) - ac * (cc - 255)) / 255;
                    r.premul_sse += sq(k) + sq(w);
                    r.big_errors += (std::abs(k) >= kBigError) + (std::abs(w) >= kBigError);
                    r.rgb_sse += sq(k);
                }
                r.semi_samples += kSemiSamples;
            } else {
                if (ac != ao) {
                    *out = QVComparison{};
                    out->invalid = true;
                    return;
                }
                if (ao == 0) continue;  // fully transparent: not counted at all
                if (ao == 255) {
                    r.rgb_sse += sq(po[0] - pc[0]) + sq(po[1] - pc[1]) + sq(po[2] - pc[2]);
                } else {
                    for (int ch = 0; ch < 3; ++ch) r.rgb_sse += sq((po[ch] * ao - pc[ch] * ac) / 255);
                }
            }
            const int yo = metric_luma_premul(po);
            const int yc = cand.luma(y, x);
            r.luma_sse += sq(yo - yc);
            r.pixels += 1;
            if (x > 0) {
                count_edge(yo - metric_luma_premul(po - 4), yc - cand.luma(y, x - 1), r.edges, r.lost_edges);
            }
            if (y > 0) {
                count_edge(yo - metric_luma_premul(po - row_bytes), yc - cand.luma(y - 1, x), r.edges,
                           r.lost_edges);
            }
        }
    }
    *out = r;
}

// The per-pixel rules of the global pass for pixel x of row y, given the
// premultiplied lumas of the original (lo) and the candidate (lc) of that row and
// of the row above (lo_above, lc_above; unread in row 0). False when the candidate
// breaks an alpha rule.
__attribute__((always_inline)) inline bool global_pixel(QVComparison& r, const uint8_t* po, const uint8_t* pc,
                                                        bool semi_transparent, uint32_t x, uint32_t y,
                                                        const int* lo, const int* lc, const int* lo_above,
                                                        const int* lc_above) {
    const int ao = po[3];
    const int ac = pc[3];
    if (semi_transparent && ao > 0 && ao < 255) {
        if (ac < 1 || ac > 254 || std::abs(ac - ao) > kAlphaSlack) return false;
        for (int ch = 0; ch < 3; ++ch) {
            const int co = po[ch];
            const int cc = pc[ch];
            const int k = (co * ao - cc * ac) / 255;
            const int w = (ao * (co - 255) - ac * (cc - 255)) / 255;
            r.premul_sse += sq(k) + sq(w);
            r.big_errors += (std::abs(k) >= kBigError) + (std::abs(w) >= kBigError);
            r.rgb_sse += sq(k);
        }
        r.semi_samples += kSemiSamples;
    } else {
        if (ac != ao) return false;
        if (ao == 0) return true;  // fully transparent: not counted at all
        if (ao == 255) {
            r.rgb_sse += sq(po[0] - pc[0]) + sq(po[1] - pc[1]) + sq(po[2] - pc[2]);
        } else {
            for (int ch = 0; ch < 3; ++ch) r.rgb_sse += sq((po[ch] * ao - pc[ch] * ac) / 255);
        }
    }
    const int yo = lo[x];
    const int yc = lc[x];
    r.luma_sse += sq(yo - yc);
    r.pixels += 1;
    if (x > 0) count_edge(yo - lo[x - 1], yc - lc[x - 1], r.edges, r.lost_edges);
    if (y > 0) count_edge(yo - lo_above[x], yc - lc_above[x], r.edges, r.lost_edges);
    return true;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

// The premultiplied lumas of row y of the original and of the candidate.
template <typename Candidate>
inline void luma_row_plain(const uint8_t* original, const Candidate& cand, uint32_t width, uint32_t y,
                           int* lo, int* lc) {
    const uint8_t* row_o = original + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) lo[x] = metric_luma_premul(row_o + size_t{x} * 4);
    for (uint32_t x = 0; x < width; ++x) lc[x] = cand.luma(y, x);
}

// Pixels the vector loops take at a time.
constexpr uint32_t kLanes = 8;
// x / 255 for 0 <= x < 65536 is (x * kDivide255) >> kDivide255Shift; a
// premultiplied luma divides at most 255 * 255 + 127.
constexpr int kDivide255 = 0x8081;
constexpr int kDivide255Shift = 23;

// The premultiplied lumas of eight pixel words: the same integers as
// metric_luma_premul.
__attribute__((target("avx2"))) inline __m256i luma_premul8(__m256i words) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i r = _mm256_and_si256(words, byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(words, 8), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(words, 16), byte);
    const __m256i a = _mm256_srli_epi32(words, 24);
    __m256i luma = _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(54)),
                                    _mm256_mullo_epi32(g, _mm256_set1_epi32(183)));
    luma = _mm256_add_epi32(luma, _mm256_mullo_epi32(b, _mm256_set1_epi32(19)));
    luma = _mm256_srli_epi32(_mm256_add_epi32(luma, _mm256_set1_epi32(128)), 8);
    const __m256i scaled = _mm256_add_epi32(_mm256_mullo_epi32(luma, a), _mm256_set1_epi32(127));
    return _mm256_srli_epi32(_mm256_mullo_epi32(scaled, _mm256_set1_epi32(kDivide255)), kDivide255Shift);
}

// The candidate's pixel words x to x + 7 of row y.
template <typename Candidate>
__attribute__((target("avx2"))) inline __m256i candidate_words8(const Candidate& cand, size_t y, size_t x) {
    if constexpr (std::is_same_v<Candidate, PaletteCandidate>) {
        const __m256i at = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cand.indices + y * cand.width + x)));
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(cand.entries), at, 4);
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cand.at(y, x)));
    }
}

// luma_row_plain eight pixels at a time: the same integers.
template <typename Candidate>
__attribute__((target("avx2"))) void luma_row_avx2(const uint8_t* original, const Candidate& cand,
                                                   uint32_t width, uint32_t y, int* lo, int* lc) {
    const uint8_t* row_o = original + size_t{y} * width * 4;
    uint32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row_o + size_t{x} * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + x), luma_premul8(words));
        __m256i luma;
        if constexpr (std::is_same_v<Candidate, PaletteCandidate>) {
            const __m256i at = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cand.indices + size_t{y} * cand.width + x)));
            luma = _mm256_i32gather_epi32(cand.lumas, at, 4);
        } else {
            luma = luma_premul8(candidate_words8(cand, y, x));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lc + x), luma);
    }
    for (; x < width; ++x) {
        lo[x] = metric_luma_premul(row_o + size_t{x} * 4);
        lc[x] = cand.luma(y, x);
    }
}

template <typename Candidate>
inline void luma_row(const uint8_t* original, const Candidate& cand, uint32_t width, uint32_t y, int* lo,
                     int* lc) {
    if (kHaveAvx2) {
        luma_row_avx2(original, cand, width, y, lo, lc);
    } else {
        luma_row_plain(original, cand, width, y, lo, lc);
    }
}

// The pixels of row y by global_pixel, one at a time. False when the candidate
// breaks an alpha rule.
template <typename Candidate>
inline bool global_row_plain(QVComparison& r, const uint8_t* row_o, const Candidate& cand, uint32_t width,
                             uint32_t y, bool semi_transparent, const int* lo, const int* lc,
                             const int* lo_above, const int* lc_above) {
    for (uint32_t x = 0; x < width; ++x) {
        if (!global_pixel(r, row_o + static_cast<size_t>(x) * 4, cand.at(y, x), semi_transparent, x, y, lo,
                          lc, lo_above, lc_above)) {
            return false;
        }
    }
    return true;
}

// Per-lane sums of the vector loop, in 32 bits, added into the totals before
// they could overflow: a lane adds at most 3 * 255^2 colour, 255^2 luma and two
// edges a step.
struct LaneSums {
    __m256i rgb, luma, edges, lost;
};
constexpr uint32_t kSumSteps = 4096;

__attribute__((target("avx2"))) inline uint64_t lane_total(__m256i v) {
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) + static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}

__attribute__((target("avx2"))) inline void flush(QVComparison& r, LaneSums& s) {
    r.rgb_sse += lane_total(s.rgb);
    r.luma_sse += lane_total(s.luma);
    r.edges += lane_total(s.edges);
    r.lost_edges += lane_total(s.lost);
    s.rgb = s.luma = s.edges = s.lost = _mm256_setzero_si256();
}

// The edge rule of count_edge on eight steps: adds each edge to `edges` and each
// lost one to `lost` (a true comparison is -1 in its lane).
__attribute__((target("avx2"))) inline void count_edges8(__m256i s, __m256i t, __m256i& edges,
                                                         __m256i& lost) {
    const __m256i edge = _mm256_cmpgt_epi32(_mm256_abs_epi32(s), _mm256_set1_epi32(kEdgeStep - 1));
    const __m256i kept = _mm256_mullo_epi32(_mm256_mullo_epi32(s, t), _mm256_set1_epi32(10));
    const __m256i whole = _mm256_mullo_epi32(_mm256_mullo_epi32(s, s), _mm256_set1_epi32(7));
    edges = _mm256_sub_epi32(edges, edge);
    lost = _mm256_sub_epi32(lost, _mm256_and_si256(edge, _mm256_cmpgt_epi32(whole, kept)));
}

// global_row_plain eight pixels at a time where all sixteen alphas (original
// and candidate) are 255: such pixels follow the same rule in either mode, and
// their premultiplied lumas are their lumas. Other pixels, the first of the row
// (which has no left neighbour) and the last few go to global_pixel. Every sum
// is an integer, so adding them up in lanes gives the same totals.
template <typename Candidate>
__attribute__((target("avx2"))) bool global_row_avx2(QVComparison& r, const uint8_t* row_o,
                                                     const Candidate& cand, uint32_t width, uint32_t y,
                                                     bool semi_transparent, const int* lo, const int* lc,
                                                     const int* lo_above, const int* lc_above) {
    if (width == 0) return true;
    if (!global_pixel(r, row_o, cand.at(y, 0), semi_transparent, 0, y, lo, lc, lo_above, lc_above))
        return false;
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    LaneSums s = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                  _mm256_setzero_si256()};
    uint32_t steps = 0;
    uint32_t x = 1;
    for (; x + kLanes <= width; x += kLanes) {
        const __m256i wo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row_o + size_t{x} * 4));
        const __m256i wc = candidate_words8(cand, y, x);
        const __m256i alphas = _mm256_and_si256(_mm256_and_si256(wo, wc), opaque);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alphas, opaque)) != -1) {
            for (uint32_t k = x; k < x + kLanes; ++k) {
                if (!global_pixel(r, row_o + static_cast<size_t>(k) * 4, cand.at(y, k), semi_transparent, k,
                                  y, lo, lc, lo_above, lc_above)) {
                    return false;
                }
            }
            continue;
        }
        __m256i d = _mm256_sub_epi32(_mm256_and_si256(wo, byte), _mm256_and_si256(wc, byte));
        __m256i rgb = _mm256_mullo_epi32(d, d);
        d = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(wo, 8), byte),
                             _mm256_and_si256(_mm256_srli_epi32(wc, 8), byte));
        rgb = _mm256_add_epi32(rgb, _mm256_mullo_epi32(d, d));
        d = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(wo, 16), byte),
                             _mm256_and_si256(_mm256_srli_epi32(wc, 16), byte));
        s.rgb = _mm256_add_epi32(s.rgb, _mm256_add_epi32(rgb, _mm256_mullo_epi32(d, d)));

        const __m256i yo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + x));
        const __m256i yc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lc + x));
        d = _mm256_sub_epi32(yo, yc);
        s.luma = _mm256_add_epi32(s.luma, _mm256_mullo_epi32(d, d));
        count_edges8(_mm256_sub_epi32(yo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + x - 1))),
                     _mm256_sub_epi32(yc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lc + x - 1))),
                     s.edges, s.lost);
        if (y > 0) {
            count_edges8(
                _mm256_sub_epi32(yo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo_above + x))),
                _mm256_sub_epi32(yc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lc_above + x))),
                s.edges, s.lost);
        }
        r.pixels += kLanes;
        if (++steps == kSumSteps) {
            flush(r, s);
            steps = 0;
        }
    }
    flush(r, s);
    for (; x < width; ++x) {
        if (!global_pixel(r, row_o + static_cast<size_t>(x) * 4, cand.at(y, x), semi_transparent, x, y, lo,
                          lc, lo_above, lc_above)) {
            return false;
        }
    }
    return true;
}

// The global pass over rows first_row to end_row - 1, pixel by pixel in row
// order; every sum is an integer, so the order of the rows does not matter. The
// lumas of each row are computed once, into rows of their own, and read by the
// pixel and by its right and lower neighbours' edge tests.
template <typename Candidate>
void global_rows(QVComparison* out, const uint8_t* original, const Candidate& cand, uint32_t width,
                 uint32_t first_row, uint32_t end_row, bool semi_transparent, int* rows) {
    if (rows == nullptr) {
        global_rows_direct(out, original, cand, width, first_row, end_row, semi_transparent);
        return;
    }
    *out = QVComparison{};
    if (width == 0 || end_row <= first_row) return;
    // Four rows: original and candidate, this row and the one above.
    int* lo = rows;
    int* lc = rows + width;
    int* lo_above = rows + 2 * size_t{width};
    int* lc_above = rows + 3 * size_t{width};
    if (first_row > 0) luma_row(original, cand, width, first_row - 1, lo_above, lc_above);
    QVComparison r = {};
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (uint32_t y = first_row; y < end_row; ++y) {
        luma_row(original, cand, width, y, lo, lc);
        const uint8_t* row_o = original + size_t{y} * row_bytes;
        const bool valid =
            kHaveAvx2
                ? global_row_avx2(r, row_o, cand, width, y, semi_transparent, lo, lc, lo_above, lc_above)
                : global_row_plain(r, row_o, cand, width, y, semi_transparent, lo, lc, lo_above, lc_above);
        if (!valid) {
            out->invalid = true;
            return;
        }
        std::swap(lo, lo_above);
        std::swap(lc, lc_above);
    }
    *out = r;
}

}  // namespace

extern "C" void metric_global_plain(QVComparison* out, const uint8_t* original, const uint8_t* candidate,
                                    uint32_t width, uint32_t height, bool semi_transparent) {
    int* rows = static_cast<int*>(std::malloc(size_t{width} * 4 * sizeof(int) + 1));
    metric_global_rows(out, original, candidate, width, 0, height, semi_transparent, rows);
    std::free(rows);
}

extern "C" void metric_global_rows(QVComparison* out, const uint8_t* original, const uint8_t* candidate,
                                   uint32_t width, uint32_t first_row, uint32_t end_row,
                                   bool semi_transparent, int* luma_rows) {
    global_rows(out, original, PixelCandidate{candidate, width}, width, first_row, end_row, semi_transparent,
                luma_rows);
}

extern "C" void metric_global_palette_rows(QVComparison* out, const uint8_t* original, const uint8_t* indices,
                                           const uint8_t (*entries)[4], uint32_t width, uint32_t first_row,
                                           uint32_t end_row, bool semi_transparent, int* luma_rows) {
    PaletteCandidate cand = {indices, entries, width, {}};
    for (int i = 0; i < 256; ++i) cand.lumas[i] = metric_luma_premul(entries[i]);
    global_rows(out, original, cand, width, first_row, end_row, semi_transparent, luma_rows);
}

extern "C" void metric_block_plain(QVBlockSums* out, const uint8_t* original, const uint8_t* candidate,
                                   uint32_t width, uint32_t x0, uint32_t y0, uint32_t bw, uint32_t bh) {
    QVBlockSums s = {};
    uint64_t edges = 0;
    uint64_t lost = 0;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (uint32_t y = y0; y < y0 + bh; ++y) {
        for (uint32_t x = x0; x < x0 + bw; ++x) {
            const size_t at = y * row_bytes + static_cast<size_t>(x) * 4;
            const uint8_t* po = original + at;
            const uint8_t* pc = candidate + at;
            const int yo = metric_luma(po);
            const int yc = metric_luma(pc);
            s.luma_sse += static_cast<uint32_t>(sq(yo - yc));
            s.rgb_sse += static_cast<uint32_t>(sq(po[0] - pc[0]) + sq(po[1] - pc[1]) + sq(po[2] - pc[2]));
            if (x > 0) count_edge(yo - metric_luma(po - 4), yc - metric_luma(pc - 4), edges, lost);
            if (y > 0)
                count_edge(yo - metric_luma(po - row_bytes), yc - metric_luma(pc - row_bytes), edges, lost);
        }
    }
    s.edges = static_cast<uint32_t>(edges);
    s.lost = static_cast<uint32_t>(lost);
    *out = s;
}
