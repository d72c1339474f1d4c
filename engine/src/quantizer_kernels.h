/*
 * quantizer_kernels.h — the quantizer's hot loop: the nearest palette entry.
 *
 * Plain version only. A faster variant may sit beside it as long as it returns
 * the same index for every input (same summation order, strict comparison).
 */
#ifndef QV_QUANTIZER_KERNELS_H
#define QV_QUANTIZER_KERNELS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Squared distance that no two colours of the quantizer's space reach: the
   starting best distance of the nearest-entry search. */
#define QV_QUANT_FAR_DISTANCE 16.0

/* Index of the entry nearest to colour (squared distance over the four channels,
   summed r + g + b + a) among `count` entries of four doubles each, laid out
   `stride` doubles apart from `means`. Only a strictly smaller distance replaces
   the best, so the lowest index wins a tie; 0 when count is 0. */
int quant_nearest_mean(const double* means, size_t stride, int count, const double colour[4]);

#ifdef __cplusplus
}
#endif

#endif /* QV_QUANTIZER_KERNELS_H */
