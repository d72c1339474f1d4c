/*
 * png_faces.h — PNG output that protects faces.
 *
 * When faces were detected in a photo, qv_encode takes the face-aware PNG path
 * at every quality (encode_png_faces, declared in engine_internal.h):
 *
 *   extreme   the extreme search with the faces (extreme_search.h), target
 *             original size / 10;
 *   lossless  the lossless PNG path; when its file lost detail in the faces
 *             (a posterized candidate won), files posterized by 4 and 5 with the
 *             faces blended in nearly exactly may replace it, no larger than it
 *             and with a lower face-weighted error;
 *   balanced  the balanced search without smoothing, then face-weighted palettes
 *             (try_face_palettes), then the alpha snap with the faces.
 *
 * A face mask (face_mask.h) weights the palette's samples towards the faces and
 * ranks candidates by face_weighted_error instead of size.
 *
 * Threads: the lossless path may run its two face jobs side by side on the PNG
 * job runner (one extra thread, joined before return); everything else runs on
 * the calling thread.
 */
#ifndef QV_PNG_FACES_H
#define QV_PNG_FACES_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Palette colours of the face-weighted palettes at the extreme and balanced settings. */
#define QV_FACE_PALETTE_COLOURS_EXTREME 96
#define QV_FACE_PALETTE_COLOURS_BALANCED 256
/* Posterize steps of the two face-blended lossless jobs, in order of preference. */
#define QV_FACE_JOB_STEP_FIRST 4
#define QV_FACE_JOB_STEP_SECOND 5

/*
 * The error of a PNG against the image, weighted by the face mask: over every
 * pixel with weight k = mask * original alpha > 0 and differences dR, dG, dB, dA
 * (original minus PNG), the k-weighted mean of
 *   2 * ((dR - dG)^2 + (dB - dG)^2) + dR^2 + dG^2 + dB^2 + dA^2.
 * +infinity when size is 0, the PNG cannot be read as RGBA or has another width
 * or height, or no pixel has any weight. Sums are exact (64-bit weights, a
 * 128-bit error sum).
 */
double face_weighted_error(const QVImage* image, const uint8_t* mask, const uint8_t* png, size_t size);

/*
 * The better of `best` and two face-weighted palette PNGs of `image` (96 colours
 * without an acceptance test when extreme, else 256 colours with it), sampled
 * with the first and then the second portrait weight of the strategy. A palette
 * replaces the best when it fits the target and its face-weighted error is lower
 * than the best's (+infinity for a best larger than the target), whatever its
 * size. The mask is built for the image's size from faces given in pixels of
 * `reference`.
 *
 * Takes over `best` and returns the kept result; `best` is returned unchanged
 * when target or face_count is 0 or the mask cannot be built.
 */
QVBuffer try_face_palettes(const QVImage* image, const QVImage* reference, const QVFaceRegion* faces,
                           size_t face_count, size_t target, bool extreme, QVBuffer best,
                           const QVStrategy* strategy);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_FACES_H */
