// Inner loops of the image scaler (plain versions). The policy that uses them
// (output size, allocation, alpha snapping) is in resize.cpp; a faster variant of
// each loop can sit beside it later.
#ifndef QV_RESIZE_KERNELS_H
#define QV_RESIZE_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The source pixels one output pixel covers along one axis: `count` consecutive
   source indices from `first`, each with the length of its overlap with the box
   (partial at the box's ends), stored at weights[offset ...]. `extent` is the
   box's length in source pixels. */
typedef struct QVResizeSpan {
    uint32_t first;
    uint32_t count;
    size_t offset;
    double extent;
} QVResizeSpan;

/* The spans of every output index along an axis of `source` pixels scaled to
   `target` pixels: output o covers [o*source/target, (o+1)*source/target) in
   double precision, the last source index limited to source - 1. `spans` holds
   `target` entries; `weights` needs resize_axis_weight_count(source, target)
   entries. */
size_t resize_axis_weight_count(uint32_t source, uint32_t target);
void resize_axis_spans(uint32_t source, uint32_t target, QVResizeSpan* spans, double* weights);

/* Box-averages src (RGBA, src_width pixels a row) into dst (RGBA, dst_width x
   dst_height). With S the sum of weight * alpha over the box, each colour channel
   is floor(sum(weight * alpha * c) / S + 0.5), 0 when S is 0, and alpha is
   floor(S / box area + 0.5). */
void resize_box_plain(const uint8_t* src, uint32_t src_width, uint8_t* dst, uint32_t dst_width,
                      uint32_t dst_height, const QVResizeSpan* xs, const double* x_weights,
                      const QVResizeSpan* ys, const double* y_weights);

#ifdef __cplusplus
}
#endif

#endif /* QV_RESIZE_KERNELS_H */
