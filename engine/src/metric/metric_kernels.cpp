// Plain per-pixel loops of the acceptance test (see metric_kernels.h).
#include "metric_kernels.h"

#include <cstdlib>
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

// The premultiplied lumas of row y of the original and of the candidate.
template <typename Candidate>
inline void luma_row(const uint8_t* original, const Candidate& cand, uint32_t width, uint32_t y, int* lo,
                     int* lc) {
    const uint8_t* row_o = original + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) lo[x] = metric_luma_premul(row_o + size_t{x} * 4);
    for (uint32_t x = 0; x < width; ++x) lc[x] = cand.luma(y, x);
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
        for (uint32_t x = 0; x < width; ++x) {
            if (!global_pixel(r, row_o + static_cast<size_t>(x) * 4, cand.at(y, x), semi_transparent, x, y,
                              lo, lc, lo_above, lc_above)) {
                out->invalid = true;
                return;
            }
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
