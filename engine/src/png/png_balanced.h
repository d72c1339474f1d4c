/*
 * png_balanced.h — the balanced PNG search.
 *
 * Balanced PNG output of a PNG original aims at 30% of the original file size
 * (the target, floor(3n/10) bytes) without visible loss. The search tries, in
 * order: palette images (256 colours with the ordered dither, then without,
 * then the colour-count ladder of the tuning parameters), palettes with
 * separate entries per alpha level, gray document mode, block smoothing of
 * large soft transparent images, and finally plain and lightly posterized
 * truecolour files. The first result that fits the target (1 to target bytes)
 * is returned at once; otherwise the smallest acceptable result, as long as it
 * is smaller than the original, or nothing.
 *
 * Only the first palette attempt dithers: every later palette attempt (the
 * colour-count ladders and the alpha-bucket palettes) maps to the nearest
 * entry. A dithered first attempt that fits is returned before the
 * undithered one is tried.
 */
#ifndef QV_PNG_BALANCED_H
#define QV_PNG_BALANCED_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Alpha-bucket colour counts of the 256-colour bucket attempts, in try order. */
#define QV_BALANCED_BUCKET_LADDER {7, 9, 11}
/* Colour counts of the small mixed-alpha attempts (3 colours a bucket). */
#define QV_BALANCED_SMALL_MIXED_LADDER {144, 128, 96, 64}
/* Colours a bucket of the small mixed-alpha attempts. */
#define QV_BALANCED_SMALL_MIXED_BUCKET 3
/* Largest side of an image that gets the small mixed-alpha attempts. */
#define QV_BALANCED_SMALL_MIXED_SIDE 256u

/* Replaces *kept by (data, size) when size is not 0 and smaller than kept's size
   (or kept is empty); otherwise releases data. Takes over data either way. */
void keep_smaller(QVBuffer* kept, uint8_t* data, size_t size);

/* Palette PNGs (no dither) with the six png_budgets colour counts in order,
   bucket_colours a bucket (0: exact-alpha entries): the first that fits the
   target wins; the ladder stops at the first attempt that yields nothing;
   nothing when none fits. */
QVBuffer try_png_budgets(const QVImage* image, size_t target, int bucket_colours, const QVStrategy* strategy);

/* The search described above for an original of original_size bytes;
   smoothing: whether block smoothing may be tried. */
QVBuffer search_png_balanced(const QVImage* image, size_t original_size, const QVStrategy* strategy,
                             bool smoothing);

/* When best does not fit the target of original_size (or is empty) and the
   visible pixels are nearly all of alpha 253 or 254 (a common export artefact)
   next to some transparent ones: a PNG of the image with those alphas made 255,
   posterized by 4 (faces, when given, blended exactly) and capped below best;
   it replaces best when smaller. Takes over best; returns the kept result. */
QVBuffer try_alpha_snap(const QVImage* image, size_t original_size, QVBuffer best, const QVFaceRegion* faces,
                        size_t face_count);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_BALANCED_H */
