// The PNG writer: every PNG the engine produces goes through write_png.
//
// write_png drives libpng into a growing memory buffer. It writes truecolour,
// gray or palette images, can posterize colour channels on the way, can blend a
// posterized image with a nearly exact one under a face mask, and gives up as
// soon as the output would pass a size cap, so that a search never pays for a
// candidate that is already too large.
#ifndef QV_PNG_WRITER_H
#define QV_PNG_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A palette image handed to write_png. */
typedef struct QVPalette {
    uint8_t entries[256][4];   /* palette colours R,G,B,A; only the first `count` are used */
    const uint8_t* indices;    /* one palette index per pixel, rows from the top, `width`
                                  bytes a row; every index below `count` */
    int32_t count;             /* palette entries, 1 to 256. Below 17 the file uses 4-bit
                                  indices (then every index must be below 16) */
    int32_t transparent_count; /* leading entries whose alpha goes into the tRNS chunk,
                                  0 to count; 0 = no tRNS chunk at all */
    uint8_t small_window;      /* 1 = zlib window bits 12, memory level 7, filtered
                                  strategy (tiny gray palettes); 0 = zlib defaults */
} QVPalette;

/* A size cap meaning "no cap". */
#define QV_PNG_NO_CAP ((size_t)-1)
/* A cap of this many bytes or fewer can never hold a PNG: refused at once. */
#define QV_PNG_SMALLEST_CAP 7u
/* First capacity of the output buffer; it then doubles, never beyond the cap. */
#define QV_PNG_FIRST_CAPACITY 8192u

/* What the memory writer keeps between libpng's write calls. */
typedef struct QVPngWriter {
    uint8_t* data;   /* output bytes (malloc), null before the first write */
    size_t size;     /* bytes written so far */
    size_t capacity; /* bytes allocated at data */
    size_t cap;      /* most bytes the file may have; QV_PNG_NO_CAP = none */
    bool over_cap;   /* set when a write was refused because it would pass the cap */
} QVPngWriter;

/*
 * Writes one PNG into memory.
 *
 * image          pixels to write (straight RGBA); never changed.
 * has_alpha      write an alpha channel (colour types 4 and 6); ignored for palettes.
 * posterize_step colour images only: each of R, G, B is rounded to the nearest
 *                multiple of the step (halves up, 255 stays 255); 1 or less = exact.
 * palette        non-null: write a palette image (colour type 3) from it; the
 *                image then only gives width and height.
 * face_mask      colour images only, may be null: width*height bytes, 0 outside
 *                faces, 255 inside; where non-zero the posterized component is
 *                blended towards the nearly exact one (lowest bit rounded away).
 * size_cap       the file may have at most this many bytes; QV_PNG_NO_CAP = none;
 *                QV_PNG_SMALLEST_CAP or less gives an empty result at once.
 * gray           write gray (colour type 0, or 4 with has_alpha) from the R channel;
 *                no posterizing and no face blending.
 * zlib_level     deflate level 0 to 9.
 *
 * Every failure (bad argument, allocation, libpng error, cap exceeded) gives an
 * empty result; nothing is printed.
 */
QVBuffer write_png(const QVImage* image, bool has_alpha, int posterize_step, const QVPalette* palette,
                   const uint8_t* face_mask, size_t size_cap, bool gray, int zlib_level);

/* write_png that also tells why a result is empty: *over_cap becomes true when
   the file would have passed size_cap (a cap of QV_PNG_SMALLEST_CAP or less
   included: no PNG is that small) and false on a result or any other failure.
   over_cap may be null. */
QVBuffer write_png_within_cap(const QVImage* image, bool has_alpha, int posterize_step,
                              const QVPalette* palette, const uint8_t* face_mask, size_t size_cap, bool gray,
                              int zlib_level, bool* over_cap);

/* libpng write callback: appends to the QVPngWriter bound as the structure's io
   pointer; aborts the write (empty result) when the cap would be passed (setting
   over_cap) or the buffer cannot grow. */
struct png_struct_def;
void png_memory_writer(struct png_struct_def* png, uint8_t* bytes, size_t length);

/* The capacity the memory writer grows to when it holds `capacity` bytes and
   must hold `needed`, under `cap` (needed <= cap): from QV_PNG_FIRST_CAPACITY
   (or the current capacity) doubling until it holds `needed`, taking the cap
   itself once doubling would pass it. */
size_t png_writer_grow_capacity(size_t capacity, size_t needed, size_t cap);

/* The posterize table of a step: entry c = min(255, s*floor((c + floor(s/2)) / s)),
   entry 255 = 255; a step of 1 or less gives the identity. */
void build_posterize_table(int step, uint8_t table[256]);

/* The nearly exact value of a component used inside faces: c when even, an odd c
   moves to the neighbouring multiple of 4 (1 -> 0, 3 -> 4), 255 stays 255. */
uint8_t face_exact_component(uint8_t c);

/* A PNG without any search: colour at zlib level 9, or gray when every pixel is
   gray (colour when gray writing fails); alpha when any pixel is not opaque. */
QVBuffer encode_png_auto(const QVImage* image);

/* A quick opaque PNG for rendered pages: alpha dropped, gray when every pixel is
   gray, zlib level 3. */
QVBuffer encode_png_fast(const QVImage* image);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_WRITER_H */
