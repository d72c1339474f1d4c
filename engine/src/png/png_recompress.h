/*
 * png_recompress.h — PNG originals that are re-compressed instead of re-encoded.
 *
 * Some PNG originals carry pixels whose meaning goes beyond 8-bit sRGB: more
 * than 8 bits a channel, an ICC profile or a colour-encoding chunk, a gamma or
 * chromaticities other than sRGB's. Decoding such a file to 8-bit RGBA and
 * writing it again would lose that meaning, so its image data is only
 * re-compressed: the IDAT stream is inflated and deflated again at zlib level 9,
 * the IDAT run becomes one IDAT chunk, and every other chunk is copied byte for
 * byte, in place.
 */
#ifndef QV_PNG_RECOMPRESS_H
#define QV_PNG_RECOMPRESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The gAMA value of sRGB (1/2.2 in units of 1/100000). */
#define QV_PNG_SRGB_GAMMA 45455u
/* Re-compression streams the image data through inflate this many bytes at a time. */
#define QV_PNG_RECOMPRESS_PIECE 32768u
/* The inflated image data may be at most height * (width + 1) * this many bytes
   (8 bytes a pixel of 16-bit RGBA, plus the filter bytes). */
#define QV_PNG_RECOMPRESS_BYTES_PER_PIXEL 8u
/* Largest length of the one new IDAT chunk. */
#define QV_PNG_MAX_CHUNK_LENGTH 2147483647u

/*
 * True when the PNG's pixels must be kept as they are (re-compressed only).
 *
 * The bytes must be a PNG that starts with its IHDR chunk; any other bytes
 * (another format, too short for an IHDR) never force keeping. Then: a bit depth
 * above 8; or, among the chunks before the first IDAT, an iCCP or cICP chunk, a
 * gAMA other than 45455 (or of a length other than 4), or a cHRM other than
 * the sRGB chromaticities (or of a length other than 32). A chunk running past
 * the end ends the walk with false.
 */
bool png_must_keep_pixels(const uint8_t* bytes, size_t size);

/*
 * The PNG with its image data re-compressed at zlib level 9: the bytes before
 * the first IDAT, one IDAT chunk with the new data, and the bytes after the last
 * IDAT of the first run, all copied unchanged. `image` is the decoded image; only
 * its width and height are read, to bound the inflated data.
 *
 * Empty when the bytes are not a well-formed PNG (signature, chunk lengths within
 * the file), there is no image data, the stream is damaged or inflates to more
 * than the image can hold, or the new file is not smaller than the original.
 */
QVBuffer png_recompress_idat(const uint8_t* bytes, size_t size, const QVImage* image);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_RECOMPRESS_H */
