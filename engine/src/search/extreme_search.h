/*
 * extreme_search.h — the extreme search: resolution traded for size.
 *
 * Extreme quality writes a coarse palette PNG (96 colours, no acceptance test)
 * or a quality-50 lossy WebP of the image at full size and, while that is still
 * above the size target, at smaller and smaller scales of a fixed ladder, never
 * below 320 pixels on the long side. The first file that fits ends the search;
 * otherwise the smallest is kept, and a gray text page gets one last try in gray
 * document mode at the scale of that smallest file. With faces (PNG only), a
 * file that fits may give way to a face-weighted palette that keeps the faces
 * better (try_face_palettes, png_faces.h).
 *
 * The PNG entry encode_png_extreme is declared in engine_internal.h; the WebP
 * entry (encode_webp_extreme) calls search_extreme with webp set.
 */
#ifndef QV_EXTREME_SEARCH_H
#define QV_EXTREME_SEARCH_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Percent of each side tried in order; later entries are taken of the base scale. */
#define QV_EXTREME_LADDER \
    { 100, 85, 72, 60, 50, 42, 34, 28 }
#define QV_EXTREME_LADDER_STEPS 8
/* A scale l (percent) is tried only while l * long side >= this, that is while
   the long side stays at least 320 pixels. */
#define QV_EXTREME_SMALLEST_SCALED_SIDE 32000u
/* WebP images whose long side m is at least this start at 1,638,300 / m percent,
   so that the long side stays below libwebp's limit of 16,383 pixels. */
#define QV_EXTREME_WEBP_LARGE_SIDE 16384u
#define QV_EXTREME_WEBP_BASE_NUMERATOR 1638300u
/* One attempt: a palette PNG of this many colours, or else a PNG posterized by
   this step; or a lossy WebP of this quality. */
#define QV_EXTREME_PALETTE_COLOURS 96
#define QV_EXTREME_FALLBACK_STEP 32
#define QV_EXTREME_WEBP_QUALITY 50

/*
 * The scales (percent of each side) the search may try for an image, in order:
 * scales[0] is the base scale (100, or 1,638,300 / m for a large WebP image),
 * then (s * base) / 100 for each further ladder entry s while that keeps the long
 * side at 320 pixels or more. Returns the number written (1 to 8).
 */
size_t extreme_scale_plan(uint32_t width, uint32_t height, bool webp,
                          uint32_t scales[QV_EXTREME_LADDER_STEPS]);

/*
 * The extreme search for a size target (in bytes).
 *
 * image     straight RGBA; never changed.
 * target    a file of 1 to target bytes fits. With 0 nothing can fit: the first
 *           attempt at the base scale is the result and no ladder is walked.
 * webp      lossy WebP output instead of PNG.
 * faces     PNG only, may be null: face rectangles in pixels of the image.
 *
 * The first result that fits, or else the smallest one found (larger than the
 * target), or empty when every attempt failed. The caller frees the result.
 */
QVBuffer search_extreme(const QVImage* image, size_t target, bool webp, const QVFaceRegion* faces,
                        size_t face_count, const QVStrategy* strategy);

#ifdef __cplusplus
}
#endif

#endif /* QV_EXTREME_SEARCH_H */
