// Per-pixel loops of the acceptance test (plain versions). The policy that uses
// them is in metric.cpp; a faster variant can sit beside each loop later.
#ifndef QV_METRIC_KERNELS_H
#define QV_METRIC_KERNELS_H

#include <stdint.h>

#include "metric.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sums of one block of the block pass; a block has at most 1,024 pixels, so every
   sum fits in 32 bits. */
typedef struct QVBlockSums {
    uint32_t luma_sse; /* squared luma differences, luma from R, G, B without alpha */
    uint32_t rgb_sse;  /* squared differences of R, G and B */
    uint32_t edges;    /* luma steps of 50 or more of the original (left and upper) */
    uint32_t lost;     /* of those, steps the candidate does not keep */
} QVBlockSums;

/* Luma of R, G, B. */
static inline int metric_luma(const uint8_t* px) {
    return (54 * px[0] + 183 * px[1] + 19 * px[2] + 128) >> 8;
}

/* Luma premultiplied by the pixel's own alpha (alpha 255 leaves it unchanged). */
static inline int metric_luma_premul(const uint8_t* px) {
    return (metric_luma(px) * px[3] + 127) / 255;
}

/* The edge rule: s is the original's step against a neighbour, t the candidate's.
   An edge when |s| >= 50; lost when the candidate keeps less than 70% of it. */
static inline int metric_edge_lost(int s, int t) {
    return 10 * s * t < 7 * s * s;
}

/* The global pass of compare_images over whole images of width x height pixels. */
void metric_global_plain(QVComparison* out, const uint8_t* original, const uint8_t* candidate, uint32_t width,
                         uint32_t height, bool semi_transparent);

/* The same sums over rows first_row to end_row - 1 only (edges against the row
   above are counted from row 1 of the image, so that the sums of consecutive
   row ranges add up to those of the whole image). luma_rows is working space
   of 4 x width ints, where each row's lumas are computed once, or null (each
   luma is then computed where it is read). The caller provides it, so that a
   band on a thread of its own allocates nothing. */
void metric_global_rows(QVComparison* out, const uint8_t* original, const uint8_t* candidate, uint32_t width,
                        uint32_t first_row, uint32_t end_row, bool semi_transparent, int* luma_rows);
/* The same sums for a candidate given as palette indices (one a pixel, rows of
   width) into 256 RGBA entries. */
void metric_global_palette_rows(QVComparison* out, const uint8_t* original, const uint8_t* indices,
                                const uint8_t (*entries)[4], uint32_t width, uint32_t first_row,
                                uint32_t end_row, bool semi_transparent, int* luma_rows);
/* The sums of the block at (x0, y0) of size bw x bh in images `width` pixels wide. */
void metric_block_plain(QVBlockSums* out, const uint8_t* original, const uint8_t* candidate, uint32_t width,
                        uint32_t x0, uint32_t y0, uint32_t bw, uint32_t bh);

#ifdef __cplusplus
}
#endif

#endif /* QV_METRIC_KERNELS_H */
