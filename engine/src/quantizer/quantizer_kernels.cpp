// The quantizer's nearest-entry search: the plain version and the packed one
// (see quantizer_kernels.h).
//
// The packed search keeps eight running bests, one a lane: lane k sees entries
// k, k + 8, k + 16, ... in rising order, so with a strict comparison each lane
// holds its lowest-index minimum. The lanes are then joined by the smallest
// distance and, between equal distances, the lowest index, which is exactly the
// entry the plain loop finds. Each distance is ((dr*dr + dg*dg) + db*db) + da*da
// in double precision like the plain loop's; the engine is built without
// contraction, so no lane fuses a multiply into an add.
#include "quantizer_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" int quant_nearest_mean(const double* means, size_t stride, int count, const double colour[4]) {
    double best = QV_QUANT_FAR_DISTANCE;
    int best_index = 0;
    const double* m = means;
    for (int i = 0; i < count; ++i, m += stride) {
        const double dr = colour[0] - m[0];
        const double dg = colour[1] - m[1];
        const double db = colour[2] - m[2];
        const double da = colour[3] - m[3];
        const double d = dr * dr + dg * dg + db * db + da * da;
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return best_index;
}

extern "C" void quant_pack_means(QVQuantPacked* out, const double* means, size_t stride, int count) {
    if (count < 0) count = 0;
    if (count > QV_QUANT_PACKED_ENTRIES) count = QV_QUANT_PACKED_ENTRIES;
    out->count = count;
    const double* m = means;
    for (int i = 0; i < count; ++i, m += stride) {
        out->r[i] = m[0];
        out->g[i] = m[1];
        out->b[i] = m[2];
        out->a[i] = m[3];
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = count; i % QV_QUANT_PACKED_STEP != 0; ++i)
        out->r[i] = out->g[i] = out->b[i] = out->a[i] = nan;

    // The sorted copy: the channel of widest spread, entries in rising order of
    // their value there (equal values in index order), NaN padding at both ends.
    const double* channel[4] = {out->r, out->g, out->b, out->a};
    int axis = 0;
    double widest = -1.0;
    for (int k = 0; k < 4; ++k) {
        double lo = 0.0, hi = 0.0;
        for (int i = 0; i < count; ++i) {
            const double v = channel[k][i];
            if (i == 0 || v < lo) lo = v;
            if (i == 0 || v > hi) hi = v;
        }
        if (hi - lo > widest) {
            widest = hi - lo;
            axis = k;
        }
    }
    out->axis = axis;
    int order[QV_QUANT_PACKED_ENTRIES];
    for (int i = 0; i < count; ++i) order[i] = i;
    const double* key = channel[axis];
    // Equal values in index order; std::sort allocates nothing (this runs for
    // every mapping and refinement round).
    std::sort(order, order + count,
              [key](int x, int y) { return key[x] < key[y] || (key[x] == key[y] && x < y); });
    constexpr int kSortedLength = QV_QUANT_PACKED_ENTRIES + 2 * QV_QUANT_SORTED_PAD;
    for (int j = 0; j < kSortedLength; ++j) {
        const int at = j - QV_QUANT_SORTED_PAD;
        const bool real = at >= 0 && at < count;
        for (int k = 0; k < 4; ++k) out->sorted[k][j] = real ? channel[k][order[at]] : nan;
        out->sorted_index[j] = real ? static_cast<double>(order[at]) : 0.0;
    }
}

extern "C" int quant_nearest_sorted_plain(const QVQuantPacked* p, const double colour[4]) {
    // A NaN channel makes every distance NaN: no entry wins.
    if (std::isnan(colour[0]) || std::isnan(colour[1]) || std::isnan(colour[2]) || std::isnan(colour[3]))
        return 0;
    const int n = p->count;
    const double* key = p->sorted[p->axis] + QV_QUANT_SORTED_PAD;
    const double c = colour[p->axis];
    // The first entry whose key is not below the colour's value.
    int up = static_cast<int>(std::lower_bound(key, key + n, c) - key);
    int down = up - 1;
    double best = QV_QUANT_FAR_DISTANCE;
    double best_index = 0;
    for (;;) {
        double gap_up = 0, gap_down = 0;
        const bool can_up = up < n, can_down = down >= 0;
        if (can_up) {
            gap_up = c - key[up];
            gap_up = gap_up * gap_up;
        }
        if (can_down) {
            gap_down = c - key[down];
            gap_down = gap_down * gap_down;
        }
        int j;
        if (can_up && (!can_down || gap_up <= gap_down)) {
            if (gap_up > best) break;  // the nearer side is done, so both are
            j = up++;
        } else if (can_down) {
            if (gap_down > best) break;
            j = down--;
        } else {
            break;
        }
        const int at = QV_QUANT_SORTED_PAD + j;
        const double dr = colour[0] - p->sorted[0][at];
        const double dg = colour[1] - p->sorted[1][at];
        const double db = colour[2] - p->sorted[2][at];
        const double da = colour[3] - p->sorted[3][at];
        const double d = dr * dr + dg * dg + db * db + da * da;
        const double index = p->sorted_index[at];
        if (d < best || (d == best && index < best_index)) {
            best = d;
            best_index = index;
        }
    }
    return static_cast<int>(best_index);
}

// Four doubles; on a processor without AVX the compiler splits it in SSE2 halves.
typedef double v4d __attribute__((vector_size(32)));

namespace {

// The search, compiled twice below: for processors with AVX2 and for any x86-64
// (SSE2). Both compute the same bits.
__attribute__((always_inline)) inline int nearest_packed_body(const QVQuantPacked* p,
                                                              const double colour[4]) {
    const v4d cr = {colour[0], colour[0], colour[0], colour[0]};
    const v4d cg = {colour[1], colour[1], colour[1], colour[1]};
    const v4d cb = {colour[2], colour[2], colour[2], colour[2]};
    const v4d ca = {colour[3], colour[3], colour[3], colour[3]};
    const double far = QV_QUANT_FAR_DISTANCE;
    v4d best_lo = {far, far, far, far};
    v4d best_hi = best_lo;
    v4d index_lo = {0, 0, 0, 0};
    v4d index_hi = index_lo;
    v4d at_lo = {0, 1, 2, 3};
    v4d at_hi = {4, 5, 6, 7};
    const v4d step = {8, 8, 8, 8};
    for (int i = 0; i < p->count; i += QV_QUANT_PACKED_STEP) {
        const v4d* r = reinterpret_cast<const v4d*>(p->r + i);
        const v4d* g = reinterpret_cast<const v4d*>(p->g + i);
        const v4d* b = reinterpret_cast<const v4d*>(p->b + i);
        const v4d* a = reinterpret_cast<const v4d*>(p->a + i);
        const v4d dr_lo = cr - r[0], dg_lo = cg - g[0], db_lo = cb - b[0], da_lo = ca - a[0];
        const v4d dr_hi = cr - r[1], dg_hi = cg - g[1], db_hi = cb - b[1], da_hi = ca - a[1];
        const v4d d_lo = dr_lo * dr_lo + dg_lo * dg_lo + db_lo * db_lo + da_lo * da_lo;
        const v4d d_hi = dr_hi * dr_hi + dg_hi * dg_hi + db_hi * db_hi + da_hi * da_hi;
        const auto take_lo = d_lo < best_lo;
        const auto take_hi = d_hi < best_hi;
        best_lo = take_lo ? d_lo : best_lo;
        index_lo = take_lo ? at_lo : index_lo;
        best_hi = take_hi ? d_hi : best_hi;
        index_hi = take_hi ? at_hi : index_hi;
        at_lo += step;
        at_hi += step;
    }
    double best = best_lo[0];
    double index = index_lo[0];
    for (int k = 0; k < 8; ++k) {
        const double d = k < 4 ? best_lo[k] : best_hi[k - 4];
        const double at = k < 4 ? index_lo[k] : index_hi[k - 4];
        if (d < best || (d == best && at < index)) {
            best = d;
            index = at;
        }
    }
    return static_cast<int>(index);
}

__attribute__((target("avx2"))) int nearest_packed_avx2(const QVQuantPacked* p, const double colour[4]) {
    return nearest_packed_body(p, colour);
}

int nearest_packed_sse2(const QVQuantPacked* p, const double colour[4]) {
    return nearest_packed_body(p, colour);
}

// Entries the sorted search takes a side at a time (padding covers a block).
constexpr int kSortedBlock = 8;
static_assert(kSortedBlock <= QV_QUANT_SORTED_PAD, "a block past either end reads only padding");
// Four doubles from any 8-byte aligned address.
typedef double v4du __attribute__((vector_size(32), aligned(8)));

// The sorted search four entries a side at a time: a block of the upper side
// starts at its entry nearest the colour on the axis, a block of the lower side
// ends there, and a side stops when that entry's squared axis difference is
// above the best distance. Lanes keep their own best with the lowest index
// between equal distances; blocks past either end read NaN padding.
__attribute__((always_inline)) inline int nearest_sorted_body(const QVQuantPacked* p,
                                                              const double colour[4]) {
    if (std::isnan(colour[0]) || std::isnan(colour[1]) || std::isnan(colour[2]) || std::isnan(colour[3]))
        return 0;
    const int n = p->count;
    const double* key = p->sorted[p->axis] + QV_QUANT_SORTED_PAD;
    const double c = colour[p->axis];
    int up = static_cast<int>(std::lower_bound(key, key + n, c) - key);
    int down = up;  // the lower side is the entries below `down`
    const v4d cr = {colour[0], colour[0], colour[0], colour[0]};
    const v4d cg = {colour[1], colour[1], colour[1], colour[1]};
    const v4d cb = {colour[2], colour[2], colour[2], colour[2]};
    const v4d ca = {colour[3], colour[3], colour[3], colour[3]};
    const double far = QV_QUANT_FAR_DISTANCE;
    v4d best4 = {far, far, far, far};
    v4d index4 = {0, 0, 0, 0};
    double best = far;
    for (;;) {
        const bool can_up = up<n, can_down = down> 0;
        if (!can_up && !can_down) break;
        double gap_up = 0, gap_down = 0;
        if (can_up) {
            gap_up = c - key[up];
            gap_up = gap_up * gap_up;
        }
        if (can_down) {
            gap_down = c - key[down - 1];
            gap_down = gap_down * gap_down;
        }
        int first;
        if (can_up && (!can_down || gap_up <= gap_down)) {
            if (gap_up > best) break;
            first = up;
            up += kSortedBlock;
        } else {
            if (gap_down > best) break;
            down -= kSortedBlock;
            first = down;
        }
        for (int half = 0; half < kSortedBlock; half += 4) {
            const int at = QV_QUANT_SORTED_PAD + first + half;
            const v4d dr = cr - *reinterpret_cast<const v4du*>(p->sorted[0] + at);
            const v4d dg = cg - *reinterpret_cast<const v4du*>(p->sorted[1] + at);
            const v4d db = cb - *reinterpret_cast<const v4du*>(p->sorted[2] + at);
            const v4d da = ca - *reinterpret_cast<const v4du*>(p->sorted[3] + at);
            const v4d d = dr * dr + dg * dg + db * db + da * da;
            const v4d index = *reinterpret_cast<const v4du*>(p->sorted_index + at);
            const auto take = (d < best4) | ((d == best4) & (index < index4));
            best4 = take ? d : best4;
            index4 = take ? index : index4;
        }
        const double m01 = best4[0] < best4[1] ? best4[0] : best4[1];
        const double m23 = best4[2] < best4[3] ? best4[2] : best4[3];
        best = m01 < m23 ? m01 : m23;
    }
    double winner = best4[0], winner_index = index4[0];
    for (int k = 1; k < 4; ++k) {
        if (best4[k] < winner || (best4[k] == winner && index4[k] < winner_index)) {
            winner = best4[k];
            winner_index = index4[k];
        }
    }
    return static_cast<int>(winner_index);
}

__attribute__((target("avx2"))) int nearest_sorted_avx2(const QVQuantPacked* p, const double colour[4]) {
    return nearest_sorted_body(p, colour);
}

int nearest_sorted_sse2(const QVQuantPacked* p, const double colour[4]) {
    return nearest_sorted_body(p, colour);
}

}  // namespace

extern "C" int quant_nearest_sorted(const QVQuantPacked* p, const double colour[4]) {
    return __builtin_cpu_supports("avx2") ? nearest_sorted_avx2(p, colour) : nearest_sorted_sse2(p, colour);
}

extern "C" int quant_nearest_packed_all(const QVQuantPacked* p, const double colour[4]) {
    return __builtin_cpu_supports("avx2") ? nearest_packed_avx2(p, colour) : nearest_packed_sse2(p, colour);
}

extern "C" int quant_nearest_packed(const QVQuantPacked* p, const double colour[4]) {
    return quant_nearest_sorted(p, colour);
}

// ---- The grid search ------------------------------------------------------------

namespace {

// The grid covers each channel's range of the colour space (0 to its weight)
// and a sixteenth of it beyond either end, for dither probes just outside.
constexpr double kGridLow[3] = {-1.0 / 16, -1.2 / 16, -0.8 / 16};
constexpr double kGridHigh[3] = {1.0 + 1.0 / 16, 1.2 + 1.2 / 16, 0.8 + 0.8 / 16};
// The alpha band of the cells: opaque pixels have alpha 1; their dither probes
// move it by a fraction of the distance of two entries' alphas from 1 (opaque
// entries have 255 / 255.9).
constexpr double kGridAlphaLow = 0.99;
constexpr double kGridAlphaHigh = 1.02;
// Each cell is taken larger than itself by this share of its side, so that a
// colour whose cell number was rounded across a border still lies inside, and
// a fine cell inside its coarse one.
constexpr double kCellSlack = 1e-6;
// An entry is listed when its smallest distance to the cell is at most the
// bound times (1 + this) plus kListAbsoluteMargin: margins millions of times
// wider than the rounding error of any of these sums.
constexpr double kListMargin = 1e-6;
constexpr double kListAbsoluteMargin = 1e-12;
// A listed entry of a fine cell is dropped when another is nearer everywhere in
// the cell by more than this (squared distance), as far beyond rounding.
constexpr double kDominanceMargin = 1e-9;
// First size of the coarse cells' pool (entry numbers), doubled as it fills.
constexpr size_t kFirstPool = 4096;
// The pool offsets a cell can hold (23 bits).
constexpr size_t kPoolLimit = size_t{1} << 23;
constexpr int kFinePerCoarse = QV_QUANT_GRID_FINE_SIDE / QV_QUANT_GRID_COARSE_SIDE;
static_assert(QV_QUANT_GRID_FINE_SIDE % QV_QUANT_GRID_COARSE_SIDE == 0, "fine cells tile coarse ones");

// A fine cell's list is held as blocks of four entries: their r, g, b and a,
// four of each, then their entry numbers; a last block that is not full is
// padded with NaN means (whose distance never wins) numbered 0.
constexpr int kBlockEntries = 4;
constexpr size_t kBlockDoubles = 5 * kBlockEntries;
// The fine cells' blocks come in chunks (never moved, so that growing never
// holds two copies), found through a table of chunks that starts with room for
// kFirstChunks and doubles. A cell's place is its chunk times kChunkBlocks plus
// its first block there. The first chunk holds kFirstChunkBlocks, each next one
// twice as many up to kChunkBlocks: a mapping of few colours meets few cells,
// and its lists fit a small chunk. Chunks come from plain malloc and are read
// with unaligned loads: aligned allocations of this size leave the heap
// fragmented, which costs more memory than they save time.
constexpr size_t kChunkBlocks = 256;
constexpr size_t kFirstChunkBlocks = QV_QUANT_PACKED_ENTRIES / kBlockEntries;
constexpr size_t kFirstChunks = 16;
static_assert(QV_QUANT_PACKED_ENTRIES / kBlockEntries <= kFirstChunkBlocks, "a whole list fits one chunk");
static_assert(kChunkBlocks % kFirstChunkBlocks == 0, "chunks double up to their largest size");
// The fine cells of one coarse cell form a group, held together and made when
// a colour first falls into that coarse cell; every group starts as the shared
// empty one, whose cells all read as not built.
constexpr int kGroupCells = kFinePerCoarse * kFinePerCoarse * kFinePerCoarse;
const QVQuantGridCell kEmptyGroup[kGroupCells] = {};
// A fine cell whose coarse cell lists at most kDeferredListEntries entries is
// built on its kVisitsBeforeBuild-th visit, and searched from the coarse list
// before: many cells of a dithered mapping are met by one colour alone, and a
// short coarse list costs less to search than the cell does to build. Cells of
// longer coarse lists are built on their first visit, where a second search of
// the long list would cost more than the memory it saves.
constexpr int kDeferredListEntries = 32;
constexpr QVQuantGridCell kVisitsBeforeBuild = 2;

constexpr QVQuantGridCell kBuilt = 0x80000000u;

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

inline size_t cell_offset(QVQuantGridCell c) {
    return (c >> 8) & 0x7FFFFFu;
}
inline int cell_count(QVQuantGridCell c) {
    return int(c & 0xFFu) + 1;
}

// For the listed entries `from` (n, rising) and a box lo..hi: each entry's
// smallest squared distance to the box into near[], and the smallest of their
// largest squared distances to it, returned.
double box_distances_plain(const QVQuantPacked* p, const uint8_t* from, int n, const double lo[4],
                           const double hi[4], double* near) {
    const double* channel[4] = {p->r, p->g, p->b, p->a};
    double bound = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const int e = from[i];
        double dmin = 0, dmax = 0;
        for (int k = 0; k < 4; ++k) {
            const double v = channel[k][e];
            const double below = lo[k] - v, above = v - hi[k];
            const double gap = below > 0 ? below : above > 0 ? above : 0;
            dmin += gap * gap;
            const double a = v - lo[k], b = v - hi[k];
            dmax += std::max(a * a, b * b);
        }
        near[i] = dmin;
        if (dmax < bound) bound = dmax;
    }
    return bound;
}

// The same, four entries at a time (the last ones one at a time).
__attribute__((target("avx2"))) double box_distances_avx2(const QVQuantPacked* p, const uint8_t* from, int n,
                                                          const double lo[4], const double hi[4],
                                                          double* near) {
    const double* channel[4] = {p->r, p->g, p->b, p->a};
    const v4d zero = {0, 0, 0, 0};
    const double inf = std::numeric_limits<double>::infinity();
    v4d bound4 = {inf, inf, inf, inf};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int e0 = from[i], e1 = from[i + 1], e2 = from[i + 2], e3 = from[i + 3];
        v4d dmin = zero, dmax = zero;
        for (int k = 0; k < 4; ++k) {
            const double* c = channel[k];
            const v4d v = {c[e0], c[e1], c[e2], c[e3]};
            const v4d l = {lo[k], lo[k], lo[k], lo[k]};
            const v4d h = {hi[k], hi[k], hi[k], hi[k]};
            const v4d below = l - v, above = v - h;
            const v4d gap = below > zero ? below : (above > zero ? above : zero);
            dmin += gap * gap;
            const v4d a = v - l, b = v - h;
            const v4d aa = a * a, bb = b * b;
            dmax += aa > bb ? aa : bb;
        }
        for (int k = 0; k < 4; ++k) near[i + k] = dmin[k];
        bound4 = dmax < bound4 ? dmax : bound4;
    }
    double bound = inf;
    for (int k = 0; k < 4; ++k)
        if (bound4[k] < bound) bound = bound4[k];
    const double rest = box_distances_plain(p, from + i, n - i, lo, hi, near + i);
    return rest < bound ? rest : bound;
}

// Removes from the list (n entries in rising order, kept in that order) each
// entry e that another listed entry f is nearer than everywhere in the box
// lo..hi by more than kDominanceMargin. For a point x,
//   |x - e|^2 - |x - f|^2 = sum over k of (f_k - e_k) (2 x_k - e_k - f_k),
// each term linear in x_k, so its smallest value over the box is taken at lo_k
// when f_k > e_k and at hi_k otherwise. The margin is millions of times wider
// than the rounding of that sum and of the two distances the search computes,
// so for every colour of the box the computed distance of f is strictly below
// that of e: e never wins, not even a tie, and the entry that does win (which
// nothing beats) is never removed. Returns the entries kept; the plain version
// and the one below keep the same.
int drop_dominated_plain(const QVQuantPacked* p, uint8_t* list, int n, const double lo[4],
                         const double hi[4]) {
    if (n < 2) return n;
    const double* channel[4] = {p->r, p->g, p->b, p->a};
    double m[QV_QUANT_PACKED_ENTRIES][4];
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) m[i][k] = channel[k][list[i]];
    bool dropped[QV_QUANT_PACKED_ENTRIES] = {};
    for (int i = 0; i < n; ++i) {
        const double* e = m[i];
        for (int j = 0; j < n; ++j) {
            if (j == i || dropped[j]) continue;
            const double* f = m[j];
            double least = 0;
            for (int k = 0; k < 4; ++k) {
                const double step = f[k] - e[k];
                const double x = step > 0 ? lo[k] : hi[k];
                least += step * ((x - e[k]) + (x - f[k]));
            }
            if (least > kDominanceMargin) {
                dropped[i] = true;
                break;
            }
        }
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (!dropped[i]) list[kept++] = list[i];
    }
    return kept;
}

// The same, each entry tested against four others at a time with the same
// arithmetic. An entry never dominates itself (every step is 0), so only the
// entries dropped already, and the padding, are masked out.
__attribute__((target("avx2"))) int drop_dominated_avx2(const QVQuantPacked* p, uint8_t* list, int n,
                                                        const double lo[4], const double hi[4]) {
    if (n < 2) return n;
    constexpr int kRows = QV_QUANT_PACKED_ENTRIES + 4;
    alignas(32) double m[4][kRows];
    alignas(32) double alive[kRows];
    const double* channel[4] = {p->r, p->g, p->b, p->a};
    const int padded = (n + 3) & ~3;
    for (int i = 0; i < padded; ++i) {
        for (int k = 0; k < 4; ++k) m[k][i] = i < n ? channel[k][list[i]] : 0.0;
        alive[i] = i < n ? std::bit_cast<double>(~uint64_t{0}) : 0.0;
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d margin = _mm256_set1_pd(kDominanceMargin);
    __m256d low[4], high[4];
    for (int k = 0; k < 4; ++k) {
        low[k] = _mm256_set1_pd(lo[k]);
        high[k] = _mm256_set1_pd(hi[k]);
    }
    for (int i = 0; i < n; ++i) {
        __m256d e[4];
        for (int k = 0; k < 4; ++k) e[k] = _mm256_set1_pd(m[k][i]);
        for (int j = 0; j < padded; j += 4) {
            __m256d least = zero;
            for (int k = 0; k < 4; ++k) {
                const __m256d f = _mm256_load_pd(&m[k][j]);
                const __m256d step = _mm256_sub_pd(f, e[k]);
                const __m256d x = _mm256_blendv_pd(high[k], low[k], _mm256_cmp_pd(step, zero, _CMP_GT_OQ));
                least = _mm256_add_pd(
                    least, _mm256_mul_pd(step, _mm256_add_pd(_mm256_sub_pd(x, e[k]), _mm256_sub_pd(x, f))));
            }
            const __m256d beaten =
                _mm256_and_pd(_mm256_cmp_pd(least, margin, _CMP_GT_OQ), _mm256_load_pd(&alive[j]));
            if (_mm256_movemask_pd(beaten) != 0) {
                alive[i] = 0.0;
                break;
            }
        }
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (std::bit_cast<uint64_t>(alive[i]) != 0) list[kept++] = list[i];
    }
    return kept;
}

// The entries of `from` (n entries in rising order) that can be nearest within
// the box of `side` at cell number `at`, into list (rising); -1 when the
// palette bounds nothing there (NaN means: such cells are searched in full).
// A fine cell's list is pruned further by drop_dominated.
int list_cell(const QVQuantGrid* g, const double side[3], const int at[3], const uint8_t* from, int n,
              bool fine, uint8_t* list) {
    double lo[4], hi[4];
    for (int k = 0; k < 3; ++k) {
        lo[k] = g->origin[k] + at[k] * side[k] - kCellSlack * side[k];
        hi[k] = g->origin[k] + (at[k] + 1) * side[k] + kCellSlack * side[k];
    }
    lo[3] = kGridAlphaLow;
    hi[3] = kGridAlphaHigh;
    double near[QV_QUANT_PACKED_ENTRIES];
    const double bound = kHaveAvx2 ? box_distances_avx2(g->palette, from, n, lo, hi, near)
                                   : box_distances_plain(g->palette, from, n, lo, hi, near);
    if (!(bound < std::numeric_limits<double>::infinity())) return -1;
    const double limit = bound * (1 + kListMargin) + kListAbsoluteMargin;
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        if (near[i] <= limit) list[listed++] = from[i];
    }
    if (listed == 0) return -1;
    if (!fine) return listed;
    return g->vector ? drop_dominated_avx2(g->palette, list, listed, lo, hi)
                     : drop_dominated_plain(g->palette, list, listed, lo, hi);
}

// Lists into *coarse the entries that can be nearest within the coarse cell at `at`.
bool build_coarse(QVQuantGrid* g, QVQuantGridCell* coarse, const int at[3]) {
    const int n = g->palette->count;
    if (g->pool_capacity - g->pool_used < size_t(n)) {
        size_t capacity = g->pool_capacity != 0 ? g->pool_capacity * 2 : kFirstPool;
        while (capacity - g->pool_used < size_t(n)) capacity *= 2;
        if (capacity > kPoolLimit) capacity = kPoolLimit;
        if (capacity - g->pool_used < size_t(n)) return false;
        auto* grown = static_cast<uint8_t*>(std::realloc(g->pool, capacity));
        if (grown == nullptr) return false;
        g->pool = grown;
        g->pool_capacity = capacity;
    }
    uint8_t all[QV_QUANT_PACKED_ENTRIES];
    for (int e = 0; e < n; ++e) all[e] = static_cast<uint8_t>(e);
    const int listed = list_cell(g, g->coarse, at, all, n, false, g->pool + g->pool_used);
    if (listed <= 0) return false;
    *coarse = kBuilt | QVQuantGridCell(g->pool_used << 8) | QVQuantGridCell(listed - 1);
    g->pool_used += size_t(listed);
    return true;
}

// Lists into *fine, as blocks, the entries of its coarse cell's list that can
// be nearest within the fine cell at `at`.
bool build_fine(QVQuantGrid* g, QVQuantGridCell* fine, const int at[3], QVQuantGridCell coarse) {
    uint8_t list[QV_QUANT_PACKED_ENTRIES];
    const int listed =
        list_cell(g, g->fine, at, g->pool + cell_offset(coarse), cell_count(coarse), true, list);
    if (listed <= 0) return false;
    const size_t blocks = size_t(listed + kBlockEntries - 1) / kBlockEntries;
    // A cell's blocks lie in one chunk: a new chunk when the last has no room.
    if (g->chunk_count == 0 || g->chunk_room - g->chunk_used < blocks) {
        if ((g->chunk_count + 1) * kChunkBlocks > kPoolLimit) return false;
        if (g->chunk_count == g->chunk_capacity) {
            const size_t capacity = g->chunk_capacity != 0 ? g->chunk_capacity * 2 : kFirstChunks;
            auto* grown = static_cast<double**>(std::realloc(g->chunks, capacity * sizeof(double*)));
            if (grown == nullptr) return false;
            g->chunks = grown;
            g->chunk_capacity = capacity;
        }
        const size_t room =
            g->chunk_count == 0 ? kFirstChunkBlocks : std::min(kChunkBlocks, g->chunk_room * 2);
        auto* chunk = static_cast<double*>(std::malloc(room * kBlockDoubles * sizeof(double)));
        if (chunk == nullptr) return false;
        g->chunks[g->chunk_count++] = chunk;
        g->chunk_room = room;
        g->chunk_used = 0;
    }
    const size_t first = (g->chunk_count - 1) * kChunkBlocks + g->chunk_used;
    const QVQuantPacked* p = g->palette;
    const double* channel[4] = {p->r, p->g, p->b, p->a};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double* block = g->chunks[g->chunk_count - 1] + g->chunk_used * kBlockDoubles;
    for (size_t i = 0; i < blocks * kBlockEntries; ++i) {
        double* b = block + (i / kBlockEntries) * kBlockDoubles;
        const size_t lane = i % kBlockEntries;
        const bool real = i < size_t(listed);
        for (int k = 0; k < 4; ++k) b[k * kBlockEntries + lane] = real ? channel[k][list[i]] : nan;
        b[4 * kBlockEntries + lane] = real ? double(list[i]) : 0.0;
    }
    *fine = kBuilt | QVQuantGridCell(first << 8) | QVQuantGridCell(listed - 1);
    g->chunk_used += blocks;
    return true;
}

// Entries list[from..n) one at a time, each taken only when strictly nearer
// than *best.
inline void list_nearest_from(const QVQuantPacked* p, const uint8_t* list, int from, int n,
                              const double colour[4], double* best, int* best_index) {
    for (int i = from; i < n; ++i) {
        const int e = list[i];
        const double dr = colour[0] - p->r[e];
        const double dg = colour[1] - p->g[e];
        const double db = colour[2] - p->b[e];
        const double da = colour[3] - p->a[e];
        const double d = dr * dr + dg * dg + db * db + da * da;
        if (d < *best) {
            *best = d;
            *best_index = e;
        }
    }
}

// The nearest of the n entries numbered in `list` (rising), with each
// distance computed as in blocks_nearest_plain.
int list_nearest_plain(const QVQuantPacked* p, const uint8_t* list, int n, const double colour[4]) {
    double best = QV_QUANT_FAR_DISTANCE;
    int best_index = 0;
    list_nearest_from(p, list, 0, n, colour, &best, &best_index);
    return best_index;
}

// Four lanes' minima joined: the smallest distance in every lane (in *best),
// then the lowest index of the lanes that hold it (none of these values is NaN).
__attribute__((target("avx2"))) inline int join_lanes(__m256d best4, __m256d index4, double* best) {
    __m256d least = _mm256_min_pd(best4, _mm256_permute2f128_pd(best4, best4, 1));
    least = _mm256_min_pd(least, _mm256_permute_pd(least, 5));
    const __m256d holds = _mm256_cmp_pd(best4, least, _CMP_EQ_OQ);
    __m256d index = _mm256_blendv_pd(_mm256_set1_pd(QV_QUANT_PACKED_ENTRIES), index4, holds);
    index = _mm256_min_pd(index, _mm256_permute2f128_pd(index, index, 1));
    index = _mm256_min_pd(index, _mm256_permute_pd(index, 5));
    *best = _mm256_cvtsd_f64(least);
    return static_cast<int>(_mm256_cvtsd_f64(index));
}

// The same four listed entries at a time, as blocks_nearest_avx2 takes a
// block: lane k sees entries k, k + 4, ... and keeps its lowest-index minimum,
// and the lanes are joined by the smallest distance and then the lowest index.
// The entries past the last four come later in the list than all of those, so
// they are taken one at a time after them, each only when strictly nearer.
__attribute__((target("avx2"))) int list_nearest_avx2(const QVQuantPacked* p, const uint8_t* list, int n,
                                                      const double colour[4]) {
    const __m256d cr = _mm256_set1_pd(colour[0]);
    const __m256d cg = _mm256_set1_pd(colour[1]);
    const __m256d cb = _mm256_set1_pd(colour[2]);
    const __m256d ca = _mm256_set1_pd(colour[3]);
    __m256d best4 = _mm256_set1_pd(QV_QUANT_FAR_DISTANCE);
    __m256d index4 = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int e0 = list[i], e1 = list[i + 1], e2 = list[i + 2], e3 = list[i + 3];
        const __m256d dr = _mm256_sub_pd(cr, _mm256_set_pd(p->r[e3], p->r[e2], p->r[e1], p->r[e0]));
        const __m256d dg = _mm256_sub_pd(cg, _mm256_set_pd(p->g[e3], p->g[e2], p->g[e1], p->g[e0]));
        const __m256d db = _mm256_sub_pd(cb, _mm256_set_pd(p->b[e3], p->b[e2], p->b[e1], p->b[e0]));
        const __m256d da = _mm256_sub_pd(ca, _mm256_set_pd(p->a[e3], p->a[e2], p->a[e1], p->a[e0]));
        const __m256d d = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dr, dr), _mm256_mul_pd(dg, dg)), _mm256_mul_pd(db, db)),
            _mm256_mul_pd(da, da));
        const __m256d take = _mm256_cmp_pd(d, best4, _CMP_LT_OQ);
        best4 = _mm256_blendv_pd(best4, d, take);
        index4 = _mm256_blendv_pd(index4, _mm256_set_pd(e3, e2, e1, e0), take);
    }
    double best = 0;
    int best_index = join_lanes(best4, index4, &best);
    list_nearest_from(p, list, i, n, colour, &best, &best_index);
    return best_index;
}

// A colour in a fine cell that is not built yet (`group` and `within` are the
// numbers of its coarse cell and of it in its group). Its coarse cell is built
// when it is not yet, and its group of fine cells made. A cell whose building
// is deferred (above) counts the visit in its word and is searched from its
// coarse cell's list, which holds every entry that can be nearest anywhere in
// the coarse cell, so the index is the same: a cell that one colour alone
// falls into (as many dither probes do) never holds a list of its own. Otherwise the
// cell is built and its word returned; 0 when the index was found here, in
// *index (also where nothing can be built: then by quant_nearest_packed).
// Kept out of line: the search calls it a few times a cell.
__attribute__((noinline)) QVQuantGridCell visit_unbuilt(QVQuantGrid* g, const double colour[4],
                                                        const int at[3], int group, int within, int* index) {
    const int up[3] = {at[0] / kFinePerCoarse, at[1] / kFinePerCoarse, at[2] / kFinePerCoarse};
    QVQuantGridCell* coarse = g->cells + group;
    if (*coarse == 0 && !build_coarse(g, coarse, up)) {
        *index = quant_nearest_packed(g->palette, colour);
        return 0;
    }
    // The shared empty group is only ever read: a cell is written into a group of its own.
    auto* cells = const_cast<QVQuantGridCell*>(g->groups[group]);
    if (cells == kEmptyGroup) {
        cells = static_cast<QVQuantGridCell*>(std::calloc(kGroupCells, sizeof(QVQuantGridCell)));
        if (cells != nullptr) g->groups[group] = cells;
    }
    QVQuantGridCell* fine = cells != nullptr ? cells + within : nullptr;
    if (fine == nullptr || (cell_count(*coarse) <= kDeferredListEntries && *fine + 1 < kVisitsBeforeBuild)) {
        if (fine != nullptr) ++*fine;
        const uint8_t* list = g->pool + cell_offset(*coarse);
        *index = g->vector ? list_nearest_avx2(g->palette, list, cell_count(*coarse), colour)
                           : list_nearest_plain(g->palette, list, cell_count(*coarse), colour);
        return 0;
    }
    if (!build_fine(g, fine, at, *coarse)) {
        *index = quant_nearest_packed(g->palette, colour);
        return 0;
    }
    return *fine;
}

// The nearest of a fine cell's n listed entries (blocks, entries in rising
// order), one at a time.
__attribute__((always_inline)) inline int blocks_nearest_plain(const double* blocks, int n,
                                                               const double colour[4]) {
    double best = QV_QUANT_FAR_DISTANCE;
    int best_index = 0;
    for (int i = 0; i < n; ++i) {
        const double* b = blocks + size_t(i / kBlockEntries) * kBlockDoubles + i % kBlockEntries;
        const double dr = colour[0] - b[0];
        const double dg = colour[1] - b[kBlockEntries];
        const double db = colour[2] - b[2 * kBlockEntries];
        const double da = colour[3] - b[3 * kBlockEntries];
        const double d = dr * dr + dg * dg + db * db + da * da;
        if (d < best) {
            best = d;
            best_index = static_cast<int>(b[4 * kBlockEntries]);
        }
    }
    return best_index;
}

// The same a block at a time: lane k sees entries k, k + 4, ... of the list in
// rising order and keeps its lowest-index minimum (padding is NaN and never
// taken); the lanes are then joined by the smallest distance and, between
// equal ones, the lowest index. Each distance is computed as in the plain loop.
__attribute__((target("avx2"))) inline int blocks_nearest_avx2(const double* blocks, int n,
                                                               const double colour[4]) {
    const __m256d cr = _mm256_set1_pd(colour[0]);
    const __m256d cg = _mm256_set1_pd(colour[1]);
    const __m256d cb = _mm256_set1_pd(colour[2]);
    const __m256d ca = _mm256_set1_pd(colour[3]);
    __m256d best4 = _mm256_set1_pd(QV_QUANT_FAR_DISTANCE);
    __m256d index4 = _mm256_setzero_pd();
    const double* end = blocks + size_t(n + kBlockEntries - 1) / kBlockEntries * kBlockDoubles;
    for (const double* b = blocks; b != end; b += kBlockDoubles) {
        const __m256d dr = _mm256_sub_pd(cr, _mm256_loadu_pd(b));
        const __m256d dg = _mm256_sub_pd(cg, _mm256_loadu_pd(b + kBlockEntries));
        const __m256d db = _mm256_sub_pd(cb, _mm256_loadu_pd(b + 2 * kBlockEntries));
        const __m256d da = _mm256_sub_pd(ca, _mm256_loadu_pd(b + 3 * kBlockEntries));
        const __m256d d = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dr, dr), _mm256_mul_pd(dg, dg)), _mm256_mul_pd(db, db)),
            _mm256_mul_pd(da, da));
        const __m256d take = _mm256_cmp_pd(d, best4, _CMP_LT_OQ);
        best4 = _mm256_blendv_pd(best4, d, take);
        index4 = _mm256_blendv_pd(index4, _mm256_loadu_pd(b + 4 * kBlockEntries), take);
    }
    double best = 0;
    return join_lanes(best4, index4, &best);
}

// The grid search: the colour's fine cell (built when first met), then the
// nearest of its list; colours outside the grid and cells that cannot be built
// go to quant_nearest_packed. A NaN channel fails the range tests.
template <bool kVector>
__attribute__((always_inline)) inline int grid_nearest_body(QVQuantGrid* g, const double colour[4]) {
    if (g->cells == nullptr || !(colour[3] >= kGridAlphaLow && colour[3] <= kGridAlphaHigh))
        return quant_nearest_packed(g->palette, colour);
    const double fr = (colour[0] - g->origin[0]) * g->inverse[0];
    const double fg = (colour[1] - g->origin[1]) * g->inverse[1];
    const double fb = (colour[2] - g->origin[2]) * g->inverse[2];
    constexpr double kSide = QV_QUANT_GRID_FINE_SIDE;
    if (!(fr >= 0 && fr < kSide && fg >= 0 && fg < kSide && fb >= 0 && fb < kSide))
        return quant_nearest_packed(g->palette, colour);
    const int at[3] = {static_cast<int>(fr), static_cast<int>(fg), static_cast<int>(fb)};
    // Cell numbers are not negative here: unsigned, so that / and % are shifts and masks.
    constexpr unsigned kPer = kFinePerCoarse, kSideCoarse = QV_QUANT_GRID_COARSE_SIDE;
    const unsigned u[3] = {unsigned(at[0]), unsigned(at[1]), unsigned(at[2])};
    const int group = int(((u[0] / kPer) * kSideCoarse + u[1] / kPer) * kSideCoarse + u[2] / kPer);
    const int within = int(((u[0] % kPer) * kPer + u[1] % kPer) * kPer + u[2] % kPer);
    QVQuantGridCell cell = g->groups[group][within];
    if (!(cell & kBuilt)) {
        int index;
        cell = visit_unbuilt(g, colour, at, group, within, &index);
        if (cell == 0) return index;
    }
    const size_t first = cell_offset(cell);
    const double* blocks = g->chunks[first / kChunkBlocks] + (first % kChunkBlocks) * kBlockDoubles;
    if constexpr (kVector) {
        return blocks_nearest_avx2(blocks, cell_count(cell), colour);
    } else {
        return blocks_nearest_plain(blocks, cell_count(cell), colour);
    }
}

__attribute__((target("avx2"))) int grid_nearest_avx2(QVQuantGrid* g, const double colour[4]) {
    return grid_nearest_body<true>(g, colour);
}

int grid_nearest_plain(QVQuantGrid* g, const double colour[4]) {
    return grid_nearest_body<false>(g, colour);
}

}  // namespace

extern "C" void quant_grid_init(QVQuantGrid* g, const QVQuantPacked* palette, bool cells) {
    std::memset(g, 0, sizeof *g);
    g->palette = palette;
    g->vector = kHaveAvx2;
    for (int k = 0; k < 3; ++k) {
        g->origin[k] = kGridLow[k];
        g->coarse[k] = (kGridHigh[k] - kGridLow[k]) / QV_QUANT_GRID_COARSE_SIDE;
        g->fine[k] = (kGridHigh[k] - kGridLow[k]) / QV_QUANT_GRID_FINE_SIDE;
        g->inverse[k] = 1 / g->fine[k];
    }
    if (cells && palette->count > 0) {
        g->cells =
            static_cast<QVQuantGridCell*>(std::calloc(QV_QUANT_GRID_COARSE_CELLS, sizeof(QVQuantGridCell)));
        g->groups = static_cast<const QVQuantGridCell**>(
            std::malloc(QV_QUANT_GRID_COARSE_CELLS * sizeof(const QVQuantGridCell*)));
        if (g->groups != nullptr) {
            for (int c = 0; c < QV_QUANT_GRID_COARSE_CELLS; ++c) g->groups[c] = kEmptyGroup;
        }
        if (g->cells == nullptr || g->groups == nullptr) quant_grid_release(g);
    }
}

extern "C" void quant_grid_release(QVQuantGrid* g) {
    if (g->groups != nullptr) {
        for (int c = 0; c < QV_QUANT_GRID_COARSE_CELLS; ++c) {
            if (g->groups[c] != kEmptyGroup) std::free(const_cast<QVQuantGridCell*>(g->groups[c]));
        }
    }
    std::free(g->groups);
    std::free(g->cells);
    std::free(g->pool);
    for (size_t c = 0; c < g->chunk_count; ++c) std::free(g->chunks[c]);
    std::free(g->chunks);
    g->cells = nullptr;
    g->groups = nullptr;
    g->pool = nullptr;
    g->chunks = nullptr;
    g->pool_used = g->pool_capacity = 0;
    g->chunk_count = g->chunk_capacity = g->chunk_room = g->chunk_used = 0;
}

extern "C" int quant_grid_nearest(QVQuantGrid* g, const double colour[4]) {
    return g->vector ? grid_nearest_avx2(g, colour) : grid_nearest_plain(g, colour);
}
