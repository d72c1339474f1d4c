// The quantizer's loops over one cluster's colours: the plain versions and the
// ones that hold a colour's four channels in one vector (see cluster_kernels.h).
//
// The vector versions are written once, on GCC's vector type of four doubles,
// and built twice: for the base instruction set, where each operation becomes
// two two-lane ones, and for AVX2, taken when the processor has it. Either way
// every lane does its channel's operations of the plain loop in the same order.
#include "cluster_kernels.h"

namespace {

// ---- Plain versions -----------------------------------------------------------

inline void plain_add(const QVQuantColor* c, int64_t* n, double s[4], double s2[4]) {
    *n += c->count;
    for (int k = 0; k < 4; ++k) {
        // The vector bodies group these products the same way, (colour * colour) * count;
        // multiplying by count first could round differently.
        s[k] += c->colour[k] * c->count;
        s2[k] += c->colour[k] * c->colour[k] * c->count;
    }
}

// ---- Vector versions -------------------------------------------------------------

typedef double v4d __attribute__((vector_size(32)));
// Lowers the alignment to that of a double, because the arrays loaded and stored here are plain
// double members and parameters. Going through v4d would let the compiler use aligned moves, which
// fault on an address that is not a multiple of 32.
typedef double v4du __attribute__((vector_size(32), aligned(8)));

// Inlining is what builds each body twice: it takes on the instruction set of the wrapper it lands
// in. Left as a call, a body would be compiled for the base set alone, even under an AVX2 wrapper.
#define QV_ALWAYS_INLINE inline __attribute__((always_inline))

// The helpers pass vectors by reference only: no vector crosses a call by value
// (a scalar in a vector operation stands for four copies of itself).

QV_ALWAYS_INLINE const v4du& load4(const double* p) {
    return *reinterpret_cast<const v4du*>(p);
}

QV_ALWAYS_INLINE void store4(double* p, const v4d& v) {
    *reinterpret_cast<v4du*>(p) = v;
}

// The four lanes added from lane 0 up, as the plain loops add their channels.
QV_ALWAYS_INLINE double lane_sum(const v4d& v) {
    // Adding in pairs would be shorter but rounds differently: lanes 1e16, 1, -1e16, 1 give 1 from
    // left to right, but 2 as (v[0] + v[2]) + (v[1] + v[3]).
    return v[0] + v[1] + v[2] + v[3];
}

QV_ALWAYS_INLINE void sums_body(const QVQuantKeyed* v, size_t n, QVQuantSums* out) {
    int64_t total = 0;
    v4d s = {0, 0, 0, 0}, s2 = {0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const QVQuantColor* c = v[i].colour;
        const v4d x = load4(c->colour);
        const double count = c->count;
        total += c->count;
        s += x * count;
        s2 += x * x * count;
    }
    // The results are written once, after the loop, and replace whatever out held; with n = 0 they
    // are all zero.
    out->n = total;
    store4(out->s, s);
    store4(out->s2, s2);
}

QV_ALWAYS_INLINE void axis_body(const QVQuantKeyed* v, size_t n, const double mean[4], double d[4]) {
    const v4d m = load4(mean);
    v4d axis = load4(d);
    for (size_t i = 0; i < n; ++i) {
        const QVQuantColor* c = v[i].colour;
        v4d t = (load4(c->colour) - m) * static_cast<double>(c->count);
        // The test uses the axis as turned and summed so far, so the order of the array affects
        // the result. In one channel with mean 0.5 and d = 0, colour 0.25 with count 2 gives t =
        // -0.5 and a dot product of 0, so it is kept. Colour 0.75 with count 1 then gives 0.25
        // against -0.5, is negated, and the axis becomes -0.75 instead of partly cancelling to
        // -0.25.
        if (lane_sum(t * axis) < 0) t = -t;
        axis += t;
    }
    store4(d, axis);
}

QV_ALWAYS_INLINE void keys_body(QVQuantKeyed* v, size_t n, const double d[4]) {
    const v4d axis = load4(d);
    // Only the keys change here; the array must still be sorted by them before the best-cut walk.
    for (size_t i = 0; i < n; ++i) v[i].key = lane_sum(load4(v[i].colour->colour) * axis);
}

// A part's variance is its sum of squares minus its squared sum over its pixels. The second part
// is never walked: its sums are all minus the prefix, so all must come from these same colours. In
// one channel, colours 0, 0, 1, 1 of count 1 give s = 2, s2 = 2 and a starting gain of -1. The
// cuts keep 2/3, 0 and 2/3, so the result is 2 with a gain of 0.
QV_ALWAYS_INLINE size_t best_cut_body(const QVQuantKeyed* v, size_t n, const QVQuantSums* all, double* gain) {
    const v4d s = load4(all->s), s2 = load4(all->s2);
    v4d ps = {0, 0, 0, 0}, ps2 = {0, 0, 0, 0};
    int64_t m = 0;
    double best = *gain;
    size_t cut = 1;
    for (size_t i = 0; i < n; ++i) {
        const QVQuantColor* c = v[i].colour;
        const v4d x = load4(c->colour);
        const double count = c->count;
        m += c->count;
        ps += x * count;
        ps2 += x * x * count;
        // Leaves before the divisions, since the second part would have no pixels and all->n - m
        // would be 0. A single colour therefore returns 1 and leaves the gain as it was.
        if (m == all->n) break;
        const v4d first = ps2 - ps * ps / static_cast<double>(m);
        const v4d ds = s - ps;
        const v4d second = (s2 - ps2) - ds * ds / static_cast<double>(all->n - m);
        const double kept =
            first[0] + first[1] + first[2] + first[3] + second[0] + second[1] + second[2] + second[3];
        // The strict comparison keeps the earliest of equal cuts, and a NaN never wins.
        if (-kept > best) {
            best = -kept;
            cut = i + 1;
        }
    }
    *gain = best;
    return cut;
}

void sums_base(const QVQuantKeyed* v, size_t n, QVQuantSums* out) {
    sums_body(v, n, out);
}
void axis_base(const QVQuantKeyed* v, size_t n, const double mean[4], double d[4]) {
    axis_body(v, n, mean, d);
}
void keys_base(QVQuantKeyed* v, size_t n, const double d[4]) {
    keys_body(v, n, d);
}
size_t best_cut_base(const QVQuantKeyed* v, size_t n, const QVQuantSums* all, double* gain) {
    return best_cut_body(v, n, all, gain);
}

// May run only on a processor with AVX2, so the calls go through the kHaveAvx2 test.
__attribute__((target("avx2"))) void sums_avx2(const QVQuantKeyed* v, size_t n, QVQuantSums* out) {
    sums_body(v, n, out);
}
__attribute__((target("avx2"))) void axis_avx2(const QVQuantKeyed* v, size_t n, const double mean[4],
                                               double d[4]) {
    axis_body(v, n, mean, d);
}
__attribute__((target("avx2"))) void keys_avx2(QVQuantKeyed* v, size_t n, const double d[4]) {
    keys_body(v, n, d);
}
__attribute__((target("avx2"))) size_t best_cut_avx2(const QVQuantKeyed* v, size_t n, const QVQuantSums* all,
                                                     double* gain) {
    return best_cut_body(v, n, all, gain);
}

// Set during static initialisation. A call made before that reads false and takes the base
// version, which gives the same results.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

extern "C" {

void quant_cluster_sums_plain(const QVQuantKeyed* v, size_t n, QVQuantSums* out) {
    int64_t total = 0;
    double s[4] = {0, 0, 0, 0}, s2[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) plain_add(v[i].colour, &total, s, s2);
    out->n = total;
    for (int k = 0; k < 4; ++k) {
        out->s[k] = s[k];
        out->s2[k] = s2[k];
    }
}

void quant_cluster_axis_plain(const QVQuantKeyed* v, size_t n, const double mean[4], double d[4]) {
    for (size_t i = 0; i < n; ++i) {
        const QVQuantColor* c = v[i].colour;
        double t[4];
        for (int k = 0; k < 4; ++k) t[k] = (c->colour[k] - mean[k]) * c->count;
        // With d still zero the sum is 0, so the first colour keeps its sign and sets the
        // direction for those after it.
        if (t[0] * d[0] + t[1] * d[1] + t[2] * d[2] + t[3] * d[3] < 0) {
            for (int k = 0; k < 4; ++k) t[k] = -t[k];
        }
        for (int k = 0; k < 4; ++k) d[k] += t[k];
    }
}

void quant_cluster_keys_plain(QVQuantKeyed* v, size_t n, const double d[4]) {
    for (size_t i = 0; i < n; ++i) {
        const double* c = v[i].colour->colour;
        // These terms add from left to right, as in lane_sum; another grouping could change a
        // key's last bit and with it the sorted order.
        v[i].key = c[0] * d[0] + c[1] * d[1] + c[2] * d[2] + c[3] * d[3];
    }
}

size_t quant_cluster_best_cut_plain(const QVQuantKeyed* v, size_t n, const QVQuantSums* all, double* gain) {
    int64_t m = 0;
    double ps[4] = {0, 0, 0, 0}, ps2[4] = {0, 0, 0, 0};
    size_t cut = 1;
    for (size_t i = 0; i < n; ++i) {
        plain_add(v[i].colour, &m, ps, ps2);
        // Pixel counts are integers, so this equality is exact and rest below is never 0.
        if (m == all->n) break;
        const double md = static_cast<double>(m);
        const double rest = static_cast<double>(all->n - m);
        double first[4], second[4];
        for (int k = 0; k < 4; ++k) {
            first[k] = ps2[k] - ps[k] * ps[k] / md;
            const double ds = all->s[k] - ps[k];
            second[k] = (all->s2[k] - ps2[k]) - ds * ds / rest;
        }
        const double kept =
            first[0] + first[1] + first[2] + first[3] + second[0] + second[1] + second[2] + second[3];
        if (-kept > *gain) {
            *gain = -kept;
            cut = i + 1;
        }
    }
    return cut;
}

void quant_cluster_sums(const QVQuantKeyed* v, size_t n, QVQuantSums* out) {
    // Both branches run the same body, so the choice affects speed and not the result.
    kHaveAvx2 ? sums_avx2(v, n, out) : sums_base(v, n, out);
}

void quant_cluster_axis(const QVQuantKeyed* v, size_t n, const double mean[4], double d[4]) {
    kHaveAvx2 ? axis_avx2(v, n, mean, d) : axis_base(v, n, mean, d);
}

void quant_cluster_keys(QVQuantKeyed* v, size_t n, const double d[4]) {
    kHaveAvx2 ? keys_avx2(v, n, d) : keys_base(v, n, d);
}

size_t quant_cluster_best_cut(const QVQuantKeyed* v, size_t n, const QVQuantSums* all, double* gain) {
    return kHaveAvx2 ? best_cut_avx2(v, n, all, gain) : best_cut_base(v, n, all, gain);
}

}  // extern "C"
