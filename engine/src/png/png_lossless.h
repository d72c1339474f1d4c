/*
 * png_lossless.h — lossless PNG output.
 *
 * Lossless PNG output keeps the picture. A PNG original whose pixels mean more
 * than 8-bit sRGB (png_must_keep_pixels) is only re-compressed. Otherwise three
 * candidates compete: the re-compressed original (or, without original bytes, a
 * plain encode), and files posterized with steps 2 and 4; a gray image also gets
 * a gray re-encode. A posterized candidate is kept only when it beats the best
 * so far by the reduction rule (at least 2% and at least one byte).
 *
 * encode_png_lossless itself is declared in engine_internal.h:
 *   QVBuffer encode_png_lossless(const uint8_t* original, size_t original_size,
 *                                const QVImage* image, uint32_t threads);
 * With threads >= 2 and at least QV_PNG_PARALLEL_PIXELS pixels the three
 * candidates run at once on the PNG job runner (png_jobs.h); every thread is
 * joined before it returns, and the bytes are the same as with one thread.
 */
#ifndef QV_PNG_LOSSLESS_H
#define QV_PNG_LOSSLESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Images of at least this many pixels run their candidates side by side. */
#define QV_PNG_PARALLEL_PIXELS 2000000ull
/* A posterized candidate must be smaller by reference / this, and at least 1 byte. */
#define QV_PNG_REDUCTION_DIVISOR 50u
/* Posterize steps of the two lossy candidates. */
#define QV_PNG_LOSSLESS_STEP_FINE 2
#define QV_PNG_LOSSLESS_STEP_COARSE 4

/* The largest size that improves on a reference size r: r - max(1, r / 50); 0 when
   nothing can (r is 0). */
size_t png_reduction_limit(size_t reference);

/* True when a candidate of `size` bytes improves on the reference size: it is
   non-empty and at most png_reduction_limit(reference). */
bool png_improves_on(size_t size, size_t reference);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_LOSSLESS_H */
