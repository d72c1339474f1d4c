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
    for (int i = count; i % QV_QUANT_PACKED_STEP != 0; ++i) out->r[i] = out->g[i] = out->b[i] = out->a[i] = nan;
}

// Four doubles; on a processor without AVX the compiler splits it in SSE2 halves.
typedef double v4d __attribute__((vector_size(32)));

namespace {

// The search, compiled twice below: for processors with AVX2 and for any x86-64
// (SSE2). Both compute the same bits.
__attribute__((always_inline)) inline int nearest_packed_body(const QVQuantPacked* p, const double colour[4]) {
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

int nearest_packed_sse2(const QVQuantPacked* p, const double colour[4]) { return nearest_packed_body(p, colour); }

}  // namespace

extern "C" int quant_nearest_packed(const QVQuantPacked* p, const double colour[4]) {
    return __builtin_cpu_supports("avx2") ? nearest_packed_avx2(p, colour) : nearest_packed_sse2(p, colour);
}
