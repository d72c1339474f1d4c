/*
 * face_mask.h — a per-pixel weight of faces.
 *
 * A face mask has one byte per pixel, rows from the top: 0 outside every face,
 * 255 inside a face, a linear fade over a border around each face. Faces are
 * rectangles in pixels of a reference image; the mask may be of another size
 * (a scaled copy) and the rectangles are scaled onto it.
 */
#ifndef QV_FACE_MASK_H
#define QV_FACE_MASK_H

#include <stddef.h>
#include <stdint.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each face grows by this fraction (1/n) of its scaled width and height on every side. */
#define QV_FACE_GROWTH_DIVISOR 12
/* Extra pixels of fade beyond the smaller growth. */
#define QV_FACE_FEATHER_EXTRA 8

/*
 * A mask of mask_width x mask_height bytes (malloc; release with free/qv_free),
 * or null when memory is short or a size or pointer is missing. Faces that are
 * empty or reach beyond the reference image are ignored. Each kept face is
 * scaled to the mask (left/top rounded down, right/bottom up), grown by 1/12 of
 * its size on each side, filled with 255 and faded out linearly over
 * min(growth x, growth y) + 8 pixels; overlapping faces keep the larger value.
 */
uint8_t* build_face_mask(uint32_t mask_width, uint32_t mask_height, const QVImage* reference,
                         const QVFaceRegion* faces, size_t face_count);

#ifdef __cplusplus
}
#endif

#endif /* QV_FACE_MASK_H */
