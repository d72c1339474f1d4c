/*
 * cluster_kernels.h — the quantizer's loops over one cluster's colours.
 *
 * Measuring a cluster walks its colours, held in an array of (key, colour) in
 * the cluster's order, four times: its sums, its principal axis, each colour's
 * key along that axis, and the best cut of the colours sorted by that key. Each
 * loop comes in a plain version and in one that takes the four channels at
 * once; both do, channel by channel, the same operations in the same order, and
 * the sums over channels (a dot product, the variance kept by a cut) add their
 * terms one by one from channel 0 up, so both give the same bits. The engine is
 * built without contraction, so no multiply is fused into an add.
 */
#ifndef QV_CLUSTER_KERNELS_H
#define QV_CLUSTER_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include "quantizer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One colour of a cluster being measured: its sort key and its entry. */
typedef struct QVQuantKeyed {
    double key;           /* the value it is sorted by */
    QVQuantColor* colour; /* the entry */
} QVQuantKeyed;

/* Pixel count, and count-weighted sums of each channel and of its square. */
typedef struct QVQuantSums {
    int64_t n;    /* pixels */
    double s[4];  /* sum of colour[k] * count */
    double s2[4]; /* sum of colour[k] * colour[k] * count */
} QVQuantSums;

/* The sums of n colours, added in array order. */
void quant_cluster_sums_plain(const QVQuantKeyed* v, size_t n, QVQuantSums* out);
void quant_cluster_sums(const QVQuantKeyed* v, size_t n, QVQuantSums* out);

/* Adds to d the principal axis steps of n colours in array order: each colour's
   offset from mean times its count, negated when its dot product with d so far
   is below 0. */
void quant_cluster_axis_plain(const QVQuantKeyed* v, size_t n, const double mean[4], double d[4]);
void quant_cluster_axis(const QVQuantKeyed* v, size_t n, const double mean[4], double d[4]);

/* Sets each key to the colour's dot product with d. */
void quant_cluster_keys_plain(QVQuantKeyed* v, size_t n, const double d[4]);
void quant_cluster_keys(QVQuantKeyed* v, size_t n, const double d[4]);

/*
 * The best cut of n >= 1 colours whose sums are `all`: walking the array, the
 * variance the two parts keep when the cut falls after each colour but the
 * last; the cut whose negated variance is above *gain and above every earlier
 * one's becomes the best, and *gain takes that value. Returns the index of the
 * first colour after the best cut, or 1 when no cut is above the starting gain.
 */
size_t quant_cluster_best_cut_plain(const QVQuantKeyed* v, size_t n, const QVQuantSums* all, double* gain);
size_t quant_cluster_best_cut(const QVQuantKeyed* v, size_t n, const QVQuantSums* all, double* gain);

#ifdef __cplusplus
}
#endif

#endif /* QV_CLUSTER_KERNELS_H */
