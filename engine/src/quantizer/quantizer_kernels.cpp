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

#include <algorithm>
#include <cmath>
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
