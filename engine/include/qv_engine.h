/*
 * qv_engine.h — the public interface of the Quorvane compression engine.
 *
 * A procedural library with a flat C interface. Images are passed by pointer,
 * results are returned by value; every buffer the engine hands out is released
 * by the caller with qv_free(). No function throws, none keeps writable global
 * state but the count of lent threads (qv_set_lent_threads; besides it two
 * thread-local slots), and all of them may run on several threads at once for
 * different images.
 *
 * Encoders report nothing but an empty QVBuffer (size 0) when they produce no
 * result; decoders report a QVDecodeStatus and leave their output untouched on
 * any status but QV_DECODE_OK.
 */
#ifndef QV_ENGINE_H
#define QV_ENGINE_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------ */

/* One decoded image. */
typedef struct QVImage {
    uint8_t* rgba;   /* pixels, rows from the top, 4 bytes a pixel R,G,B,A, straight
                        (not premultiplied) alpha, row stride exactly width*4.
                        Filled by the engine: released by the caller with qv_free. */
    uint32_t width;  /* pixels per row, 1 to 100,000 when filled by a decoder */
    uint32_t height; /* rows, 1 to 100,000 when filled by a decoder */
} QVImage;

/* The result of every encoder. size 0 means "no result" (data is then null or
   to be ignored). A non-empty result belongs to the caller: qv_free(data). */
typedef struct QVBuffer {
    uint8_t* data; /* encoded bytes from the standard allocator */
    size_t size;   /* number of bytes */
} QVBuffer;

/* One face rectangle in pixels; right and bottom are exclusive. */
typedef struct QVFaceRegion {
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
} QVFaceRegion;

/* ---- Code values --------------------------------------------------------- */

/* QVFormat: the kind of a source file and of an output. */
enum {
    QV_FORMAT_OTHER = 0,
    QV_FORMAT_PNG = 1,
    QV_FORMAT_WEBP = 2,
    QV_FORMAT_JPEG = 3
};
typedef int QVFormat;

/* QVQuality: also the strictness of the acceptance test (2 strictest, 1 loosest).
   Any value other than 1 or 2 counts as balanced. */
enum {
    QV_QUALITY_BALANCED = 0,
    QV_QUALITY_EXTREME = 1,
    QV_QUALITY_LOSSLESS = 2
};
typedef int QVQuality;

/* QVDecodeStatus */
enum {
    QV_DECODE_OK = 0,        /* the QVImage holds the image */
    QV_DECODE_FAILED = 1,    /* unreadable, undecodable or out of memory */
    QV_DECODE_MISMATCH = 2,  /* not of the expected type, or a bad signature */
    QV_DECODE_TOO_LARGE = 3, /* breaks the image limits below */
    QV_DECODE_ANIMATED = 4   /* animated, or more than one image */
};
typedef int QVDecodeStatus;

/* QVPlatform: the executable kind carried by an engine package. */
enum {
    QV_PLATFORM_MACOS_UNIVERSAL = 1, /* universal (x86_64 + arm64) Mach-O executable */
    QV_PLATFORM_WINDOWS_X64 = 2,     /* PE32+ x64 executable */
    QV_PLATFORM_LINUX_X64 = 3        /* ELF64 x86-64 executable (fixed-address or position-independent);
                                        the only kind this system can run */
};
typedef int QVPlatform;

/* ---- Tuning parameters --------------------------------------------------- */

/* 39 bytes, nine byte arrays without gaps. The byte image is the same in memory,
   in strategy files, in engine packages and on the engine job's command line. */
typedef struct QVStrategy {
    uint8_t png_budgets[6];           /* palette colour counts of the balanced PNG search, each >= 64,
                                         distinct. Built-in 224,192,160,128,96,64 */
    uint8_t gray_balanced[2];         /* gray levels of balanced gray document mode, 5..8, distinct. 5,8 */
    uint8_t gray_extreme[2];          /* gray levels of extreme gray document mode, 5..8, distinct. 8,5 */
    uint8_t portrait_weights[2];      /* face sampling weights, 1..24, distinct. 6,16 */
    uint8_t webp_budgets[5];          /* balanced WebP targets in thousandths of the original size,
                                         50..99, distinct. 54,65,77,89,99 */
    uint8_t jpeg_balanced[7];         /* balanced JPEG ladder, 61..100, distinct, last 100.
                                         78,69,61,86,93,97,100 */
    uint8_t jpeg_compact[7];          /* extreme JPEG ladder, 47..100, distinct, last 100.
                                         47,56,65,76,86,94,100 */
    uint8_t jpeg_fine[5];             /* lossless JPEG ladder, 88..100, distinct, last 100.
                                         88,92,96,99,100 */
    uint8_t jpeg_full_chroma_first[3];/* per QVQuality (balanced, extreme, lossless): 1 = try 4:4:4
                                         first. 0 or 1 each. 0,0,0 */
} QVStrategy;

#ifdef __cplusplus
static_assert(sizeof(QVStrategy) == 39, "QVStrategy is 39 bytes");
#else
_Static_assert(sizeof(QVStrategy) == 39, "QVStrategy is 39 bytes");
#endif

/* Writes the built-in parameters into *out and returns out. */
QVStrategy* qv_default_strategy(QVStrategy* out);

/* ---- Memory ---------------------------------------------------------------- */

/* Releases memory handed out by the engine (QVBuffer.data, QVImage.rgba). Null is allowed. */
void qv_free(void* p);

/* Bytes that in-process work may plan with: physical memory / 4, or 512 MiB when
   the physical memory cannot be read. Read afresh at every call. */
uint64_t qv_memory_budget(void);

/* True when an image of width x height pixels is within the image limits every
   decoder applies: each side 1 to 100,000, at most 2^30 - 1 pixels, and at most
   one pixel per 96 bytes of physical memory (read afresh; 22,369,621 pixels when
   it cannot be read). A caller that decodes on its own checks a declared size
   with it before allocating anything. */
bool qv_image_fits_limits(int64_t width, int64_t height);

/* ---- Threads ------------------------------------------------------------------ */

/* Threads the caller lends, from now on, to the qv_encode calls running in this
   process (and to qv_encode_page_png, which has one thread of its own), on top
   of the `threads` each call was given; replaces the count set
   before (0, the start value, lends nothing). A call uses lent threads only for
   work whose result does not depend on how it is split (mapping a palette image
   in bands of rows, summing the acceptance test in bands), so every output is
   the same whatever is lent and whenever it changes; `threads` alone decides
   what a search makes. A call holds a lent thread only while one such piece of
   work runs and never uses more than 3 threads in all; lowering the count takes
   effect as the pieces running now end. Safe from any thread. */
void qv_set_lent_threads(uint32_t count);

/* ---- Decoding ---------------------------------------------------------------- */

/* Decodes the image file at path (UTF-8) that the caller expects to be of the
   given type identifier ("public.png", "public.jpeg", "org.webmproject.webp",
   "public.tiff", "com.microsoft.bmp", "com.compuserve.gif", "com.adobe.photoshop-image",
   "public.heic", "public.heif", "public.avif"). Orientation is applied (never for
   PNG). Fully transparent pixels come out as 0,0,0,0. */
QVDecodeStatus qv_decode_file(const char* path, const char* type_identifier, QVImage* out);

/* True when the bytes decode as the given kind (1 PNG, 2 WebP). Any other kind,
   JPEG included, a null pointer or size 0: false. */
bool qv_verify_encoded(const uint8_t* data, size_t size, QVFormat kind);

/* ---- Encoding ---------------------------------------------------------------- */

/* One output of one image. source: kind of the original file; output: 1 PNG,
   2 WebP, 3 JPEG (anything else: empty result); quality: QVQuality;
   original/original_size: the original file (bytes may be null);
   faces/face_count: detected faces (may be null/0; a count without faces counts
   as none); threads: 1 to 3 (0 counts as 1, more than 3 as 3); strategy: the
   tuning parameters. A null image, an image without pixels or a null strategy
   gives an empty result. */
QVBuffer qv_encode(const QVImage* image, QVFormat source, QVFormat output, QVQuality quality,
                   const uint8_t* original, size_t original_size, const QVFaceRegion* faces,
                   size_t face_count, uint32_t threads, const QVStrategy* strategy);

/* PNG of a rendered (opaque) document page; never larger than a quick opaque
   first PNG. Arguments as for qv_encode. */
QVBuffer qv_encode_page_png(const QVImage* image, QVQuality quality, const QVFaceRegion* faces,
                            size_t face_count, const QVStrategy* strategy);

/* JPEG through the quality ladder of the given quality. cap: a size the result
   must stay under, or 0 for none. */
QVBuffer qv_encode_jpeg(const QVImage* image, size_t cap, QVQuality quality, const QVStrategy* strategy);

/* Progressive JPEG of raw rows: gray = one byte a pixel (grayscale JPEG), else four
   bytes a pixel R,G,B,ignored (YCbCr 4:2:0). quality 1..100; stride at least a row of
   pixels. Release with qv_free() or, outside the engine library, free(). */
QVBuffer qv_encode_jpeg_rows(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                             int quality, bool gray);

/* ---- Strategy files and engine packages ----------------------------------- */

/* Parses a verified strategy file ("TORVIK01", 159 bytes, or "TORVIK02", 171 bytes with
   a build stamp); checks everything but the digest and the signature. Returns its
   revision, 0 when refused (out untouched). */
uint32_t qv_parse_strategy_file(const uint8_t* bytes, size_t length, QVStrategy* out);

/* Writes the display label of a strategy revision into buffer (zero-terminated):
   "V<a>.<b>.<c>" from revision - 1 as a = r/100 + 1, b = (r/10) mod 10, c = r mod 10,
   followed by ".YYYYMMDD.hhmm" when there is a build stamp: the file's own (bytes of
   a 171-byte file), else the built-in stamp of revision 1. False for a null buffer,
   size 0, revision 0 or a label that does not fit; the buffer is then untouched. */
bool qv_strategy_version_label(uint32_t revision, const uint8_t* bytes, size_t length, char* buffer,
                               size_t buffer_size);

/* Parses an engine package ("TRVENG01", 675 to 25,165,824 bytes) for the given platform;
   checks everything but the digest and the signature, including that the payload is an
   executable of that platform. Returns its revision, 0 when refused (null bytes, out or
   payload_offset included). On success *out, *payload_offset (163 or 175) and the
   zero-terminated version label are written; on refusal nothing is. */
uint32_t qv_parse_engine_package(const uint8_t* bytes, size_t length, QVPlatform platform,
                                 QVStrategy* out, size_t* payload_offset, char* label,
                                 size_t label_size);

/* True when the bytes are an executable of the given platform kind, by the same test
   qv_parse_engine_package applies to a package's payload (QV_PLATFORM_LINUX_X64: an
   ELF64 x86-64 executable with its program headers inside). Null or an unknown
   platform yields false. The engine store re-checks an extracted executable with it. */
bool qv_check_engine_executable(const uint8_t* bytes, size_t length, QVPlatform platform);

#ifdef __cplusplus
}
#endif

#endif /* QV_ENGINE_H */
