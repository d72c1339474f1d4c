// Internal declarations shared by the engine's sources. Nothing here is part of
// the public interface; callers outside engine/ use qv_engine.h only.
#ifndef QV_ENGINE_INTERNAL_H
#define QV_ENGINE_INTERNAL_H

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Image limits (limits.cpp) -------------------------------------------- */

/* Largest side of any image, in pixels. */
#define QV_MAX_SIDE 100000u
/* Largest pixel count whatever the memory: 2^30 - 1. */
#define QV_MAX_PIXELS 1073741823ull
/* Bytes of physical memory needed per pixel of a decoded image. */
#define QV_BYTES_PER_PIXEL_LIMIT 96ull
/* Pixel limit used when the physical memory cannot be read: 2 GiB / 96. */
#define QV_FALLBACK_PIXEL_LIMIT 22369621ull
/* Memory budget used when the physical memory cannot be read: 512 MiB. */
#define QV_FALLBACK_MEMORY_BUDGET 536870912ull

/* Physical memory in bytes, read afresh; 0 when it cannot be read. */
uint64_t physical_memory_bytes(void);
/* The image limits on a machine with the given physical memory (0 = unknown). */
bool image_fits_limits_for(int64_t width, int64_t height, uint64_t memory_bytes);
/* The image limits on this machine, memory read afresh. */
bool image_fits_limits(int64_t width, int64_t height);
/* qv_memory_budget for a machine with the given physical memory (0 = unknown). */
uint64_t memory_budget_for(uint64_t memory_bytes);

/* ---- Tuning parameters (strategy.cpp) ------------------------------------- */

/* True when length is 39, the pointers are non-null and every rule holds; only
   then is *out written. */
bool validate_strategy(const uint8_t* bytes, size_t length, QVStrategy* out);

/* ---- Strategy files and engine packages (strategy_file.cpp, engine_package.cpp) */

/* Length of a build stamp: ASCII digits YYYYMMDDhhmm. */
#define QV_BUILD_STAMP_LENGTH 12

/* True when the 12 bytes are digits YYYYMMDDhhmm with a year of at least 2026 and a
   real month, day (Gregorian leap years), hour and minute. Null yields false. */
bool valid_build_stamp(const uint8_t* stamp);
/* The version label of a revision, with the 12-byte stamp when it is not null.
   False for a null buffer, size 0, revision 0 or a label that does not fit (the
   buffer is then untouched). */
bool format_version_label(uint32_t revision, const uint8_t* stamp, char* buffer, size_t size);

/* Payload checks of an engine package, one a platform. None reads outside
   payload[0, length). */
bool check_universal_macos(const uint8_t* payload, size_t length);
bool check_windows_x64(const uint8_t* payload, size_t length);
bool check_linux_x64(const uint8_t* payload, size_t length);

/* ---- Decoding (decode.cpp) ------------------------------------------------- */

QVDecodeStatus decode_png_file(const char* path, QVImage* out);
QVDecodeStatus decode_png_memory(const uint8_t* data, size_t size, QVImage* out);
QVDecodeStatus decode_webp_memory(const uint8_t* data, size_t size, QVImage* out);

/* ---- Small image functions (image_ops.cpp) -------------------------------- */

/* True when any alpha byte is not 255; an empty image yields false. */
bool image_has_alpha(const QVImage* image);
/* True when every pixel has R = G = B; an empty image yields true. */
bool image_is_gray(const QVImage* image);
/* A new opaque copy composited onto white; on allocation failure rgba is null and
   width and height are 0. */
QVImage flatten_on_white(const QVImage* image);

/* ---- JPEG rows (jpeg_rows.cpp) ------------------------------------------- */

/* pixels: RGBA, or one byte a pixel with gray_input. full_chroma: 4:4:4 instead of
   4:2:0. gray_output: a one-component JPEG. */
QVBuffer encode_jpeg_rows(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                          int quality, bool full_chroma, bool gray_input, bool gray_output);

/* ---- Encode dispatch (encode.cpp) ------------------------------------------ */

/* Size targets in bytes of an original of n bytes, computed without overflow. */
/* Balanced PNG: floor(3n/10). */
size_t balanced_png_target(size_t n);
/* Extreme PNG: n div 10. */
size_t extreme_png_target(size_t n);
/* Extreme WebP: floor(3n/100). */
size_t extreme_webp_target(size_t n);
/* A candidate of `size` bytes fits the target t when 1 <= size <= t. */
bool fits_size_target(size_t size, size_t target);

/* The QVQuality actually used for a code: 1 and 2 stay, anything else is 0. */
QVQuality normalize_quality(QVQuality quality);

/* The built-in-parameter shortcuts: the same encoders with qv_default_strategy. */
QVBuffer encode_png_balanced_default(const QVImage* image, size_t original_size);
QVBuffer encode_png_extreme_default(const QVImage* image, size_t original_size);
QVBuffer encode_png_faces_default(const QVImage* image, const uint8_t* original, size_t original_size,
                                  const QVFaceRegion* faces, size_t face_count, QVQuality quality,
                                  uint32_t threads);

/* The codec self-test: a 32x32 test image through encode_png_auto,
   encode_webp_lossless and encode_jpeg_default. */
bool engine_self_test(void);
/* The self-test's judgement of its three outputs (PNG signature and at least 8
   bytes; a WebP that decodes to 32x32; a JPEG starting FF D8). */
bool self_test_outputs_valid(QVBuffer png, QVBuffer webp, QVBuffer jpeg);

/* ---- Encoders reached through qv_encode ------------------------------------ */
/* Every one returns an empty QVBuffer when it produces nothing acceptable. */

/* Balanced PNG of a PNG original: the balanced palette search with block smoothing,
   then the alpha snap; target floor(3 * original_size / 10). */
QVBuffer encode_png_balanced(const QVImage* image, size_t original_size, const QVStrategy* strategy);
/* Lossless PNG: re-compression of the original (original may be null, then size 0),
   or a plain encode, against posterized candidates; threads 1 to 3. */
QVBuffer encode_png_lossless(const uint8_t* original, size_t original_size, const QVImage* image,
                             uint32_t threads);
/* Extreme PNG: the extreme search with target original_size div 10, no faces. */
QVBuffer encode_png_extreme(const QVImage* image, size_t original_size, const QVStrategy* strategy);
/* The face-aware PNG path for every quality (quality 2, 1, anything else 0). */
QVBuffer encode_png_faces(const QVImage* image, const uint8_t* original, size_t original_size,
                          const QVFaceRegion* faces, size_t face_count, QVQuality quality, uint32_t threads,
                          const QVStrategy* strategy);
/* Balanced WebP: original_size is the original's size for PNG sources, else 0. */
QVBuffer encode_webp_balanced(const QVImage* image, size_t original_size, uint32_t threads,
                              const QVStrategy* strategy);
/* Lossless WebP, or a near-perfect lossy file when smaller. */
QVBuffer encode_webp_lossless(const QVImage* image);
/* Extreme WebP: the extreme search with target floor(3 * original_size / 100). */
QVBuffer encode_webp_extreme(const QVImage* image, size_t original_size, const QVStrategy* strategy);
/* qv_encode_jpeg with the built-in parameters; cap 0 = none. */
QVBuffer encode_jpeg_default(const QVImage* image, size_t cap, QVQuality quality);

/* ---- JPEG quality ladder (jpeg_check.cpp, jpeg_ladder.cpp) ----------------- */

/* Decodes the JPEG candidate and runs accept_candidate against the image at the
   level. Any library error, a size that differs from the image's or a failed
   allocation: false, silently. */
bool accept_jpeg_candidate(const QVImage* image, const uint8_t* jpeg, size_t size, int level);
/* Walks the JPEG ladder of the quality over an opaque image; cap 0 = none. The
   result is the smallest accepted candidate the walk kept, or empty. */
QVBuffer search_jpeg_ladder(const QVImage* image, bool gray, size_t cap, QVQuality quality,
                            const QVStrategy* strategy);

#ifdef __cplusplus
}

/* ---- Gray document mode (gray_document.cpp) ------------------------------- */

#include <atomic>

/* Posterization of an opaque gray page (at least 70% white, 1% black) to a few gray
   levels, as a palette PNG or, with webp, a lossless WebP. levels: two bytes of the
   QVStrategy (gray_balanced or gray_extreme); extra_variants: a third level count
   and boundary variant (extreme search only); cancel: null, or a byte another thread
   sets non-zero to end the work early. The smallest accepted rendition, returned as
   soon as one fits target; it may be larger than target, or empty. */
extern "C" QVBuffer encode_gray_document(const QVImage* image, size_t target, bool webp, const uint8_t* levels,
                                         bool extra_variants, const std::atomic<uint8_t>* cancel);
#endif

#endif /* QV_ENGINE_INTERNAL_H */
