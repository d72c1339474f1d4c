/*
 * block_smoothing.h — flattening of nearly flat blocks in large soft images.
 *
 * Large images with soft transparency (exported artwork, shadows) often carry
 * faint noise in areas that look flat. Smoothing replaces each 8 x 8 tile
 * whose channels vary only a little by its midpoint colour (splitting tiles
 * that vary more into quadrants), which a PNG then compresses far better. The
 * result must still pass a strict acceptance test against the image.
 */
#ifndef QV_BLOCK_SMOOTHING_H
#define QV_BLOCK_SMOOTHING_H

#include <stddef.h>
#include <stdint.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Smallest image (width * height) that smoothing is tried on. */
#define QV_SMOOTHING_MIN_PIXELS 1048576u
/* Distance in pixels between smoothing samples, across and down. */
#define QV_SMOOTHING_SAMPLE_STEP 13u
/* Side of the tiles that are smoothed. */
#define QV_SMOOTHING_TILE 8u

/*
 * A smoothed PNG of at most `target` bytes that passes the acceptance test
 * (colour RMSE 4, luma RMSE 3.0, 4% lost edges), or an empty result. Tried only
 * for images of at least QV_SMOOTHING_MIN_PIXELS pixels whose samples show
 * enough transparency, some soft alpha and mostly smooth neighbourhoods.
 */
QVBuffer try_block_smoothing(const QVImage* image, size_t target);

/*
 * Flattens one region (x, y, width, height) of `copy` from the pixels of `image`
 * (both of the same size): when its alpha is never 0, varies by at most 8, and
 * each colour channel varies by at most 2 * threshold, R, G and B of the region
 * become the per-channel midpoint, rounded to a multiple of 4 when that stays
 * within threshold of both ends and below 256. A region that varies more is
 * split into quadrants while it is at least 3 x 3; fully transparent regions
 * stay as they are. Alpha is never changed.
 */
void smooth_blocks(const QVImage* image, QVImage* copy, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   int threshold);

#ifdef __cplusplus
}
#endif

#endif /* QV_BLOCK_SMOOTHING_H */
