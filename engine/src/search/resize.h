/*
 * resize.h — the image scaler of the extreme search.
 *
 * A box filter: each output pixel averages the source pixels its box covers,
 * weighted by their overlap area and by alpha (so that transparent pixels lend
 * no colour), which is exact for any scale and never rings.
 */
#ifndef QV_RESIZE_H
#define QV_RESIZE_H

#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Snapped alpha is a multiple of this (so 0 to 255 in 16 levels). */
#define QV_RESIZE_ALPHA_SNAP 17

/* The side a side of `side` pixels has at `percent`: max(1, (percent*side + 50) / 100). */
uint32_t resized_side(uint32_t side, uint32_t percent);

/* 17 * floor((alpha + 8) / 17): the nearest multiple of 17. */
uint8_t snap_alpha(uint8_t alpha);

/*
 * A new image of resized_side(width) x resized_side(height) pixels (malloc;
 * release rgba with qv_free). Output pixel (x, y) covers the source box
 * [x*W/W', (x+1)*W/W') x [y*H/H', (y+1)*H/H'); colours are alpha-weighted means
 * (0 where the box is fully transparent), alpha the box's mean alpha, both
 * rounded half up. With snap_alpha_levels, alpha is then snapped (snap_alpha).
 * At 100% every box is one pixel: the image is copied, except that fully
 * transparent pixels get colour 0, and only snapping changes alpha.
 *
 * rgba is null (and the sides 0) when the image is empty, the result would break
 * the image limits, or memory is short.
 */
QVImage resize_image(const QVImage* image, uint32_t percent, bool snap_alpha_levels);

#ifdef __cplusplus
}
#endif

#endif /* QV_RESIZE_H */
