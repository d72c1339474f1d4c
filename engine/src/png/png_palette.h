/*
 * png_palette.h — palette PNGs: one image, one palette of at most N entries.
 *
 * Every palette PNG of the engine is built here. Opaque pixels are quantized
 * (palette_quantizer: quantizer.h); transparent and semi-transparent pixels get
 * palette entries of their own, which always come first in the palette and are
 * the entries written to the tRNS chunk. Two schemes serve non-opaque pixels:
 *
 *  - exact-alpha entries (bucket_colours 0): each non-opaque pixel shares an
 *    entry of exactly its alpha whose colour is close enough, or gets a new
 *    one; at most QV_PALETTE_MAX_EXACT_ALPHA_ENTRIES such entries;
 *  - alpha buckets (bucket_colours > 0): semi-transparent pixels of alpha a
 *    fall into bucket (a + 8) >> 4; each bucket gets its own small quantized
 *    palette at one alpha value within 8 of all its pixels.
 *
 * A palette image is accepted only when it passes the acceptance test against
 * the image (not in extreme mode, which writes without a test).
 */
#ifndef QV_PNG_PALETTE_H
#define QV_PNG_PALETTE_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"
#include "quantizer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Alpha buckets of semi-transparent pixels: bucket (a + 8) >> 4, 0 to 16. */
#define QV_ALPHA_BUCKETS 17
/* Most pixels of one bucket fed to its quantizer (about; every k-th pixel). */
#define QV_BUCKET_SAMPLE_PIXELS 8192u
/* Most opaque pixels fed to the main quantizer (about; every k-th pixel). */
#define QV_OPAQUE_SAMPLE_PIXELS 100000u
/* Most entries of the exact-alpha scheme. */
#define QV_PALETTE_MAX_EXACT_ALPHA_ENTRIES 96
/* Exact-alpha scheme: a pixel of alpha a shares an entry whose largest channel
   difference d has a*d at most this (balanced) ... */
#define QV_EXACT_ALPHA_TOLERANCE 3060
/* ... or this in extreme mode. */
#define QV_EXACT_ALPHA_TOLERANCE_EXTREME 24480

/* The bucket of a semi-transparent alpha (1 to 254). */
int alpha_bucket(uint8_t alpha);
/* The alpha of the entries made for a bucket: 1 for 0, 254 for 16, else 16*k. */
uint8_t alpha_bucket_value(int bucket);

/*
 * One palette PNG of image with at most `colours` entries (3 to 256 useful), or
 * an empty result.
 *
 * dither          map opaque pixels with the 2 x 2 ordered dither (else nearest).
 * extreme         write without an acceptance test; exact-alpha entries are shared
 *                 more loosely.
 * bucket_colours  0: exact-alpha entries; > 0: per-bucket palettes of up to this
 *                 many colours (only for images with few semi-transparent pixels).
 * face_mask       null, or width*height bytes 0..255: opaque samples under the
 *                 mask are fed (portrait_weight * mask / 255) + 1 times.
 *
 * Nothing when memory is short, the image does not suit the scheme, too few
 * entries remain for the opaque pixels, or the acceptance test rejects it.
 */
QVBuffer encode_png_palette(const QVImage* image, int colours, bool dither, bool extreme, int bucket_colours,
                            const uint8_t* face_mask, int portrait_weight);

/*
 * The opaque palette one palette PNG quantized, kept by a search for its next
 * palette PNG of the same image with the same settings and the other mapping
 * (dithered or not): that one takes the palette instead of quantizing the same
 * samples again, and gets the same file. Zero-initialise it; it belongs to one
 * search of one image and is filled by the first palette PNG that quantizes.
 *
 * It also keeps the splits of the first palette PNG that quantizes: the
 * opaque samples depend on the image, the face mask and the portrait weight
 * alone, so a later palette PNG of the same image with those two the same and
 * fewer quantized colours (a smaller budget, or entries left to alpha buckets)
 * takes its clusters from them instead of splitting the same samples again.
 */
typedef struct QVPaletteMemo {
    int32_t entries;          /* opaque entries held (black and white included); 0 = none yet */
    int32_t colours;          /* the settings they were made for: colours, */
    int32_t bucket_colours;   /*   bucket_colours, */
    int32_t reserved;         /*   the non-opaque entries before them, */
    int32_t portrait_weight;  /*   portrait_weight, */
    bool extreme;             /*   extreme */
    const uint8_t* face_mask; /*   and face_mask (compared as a pointer) */
    uint8_t rgba[256 * 4];    /* the entries, R, G, B, A */
    /* The splits of the first quantization (splits.count 0 = none yet), with
       the settings its samples were fed with. */
    QVQuantSplits splits;
    int32_t splits_portrait_weight;
    const uint8_t* splits_face_mask;
} QVPaletteMemo;

/* encode_png_palette, taking the opaque palette from memo when it holds one made
   with the same settings, else filling memo (null = no memo). */
QVBuffer encode_png_palette_memo(const QVImage* image, int colours, bool dither, bool extreme,
                                 int bucket_colours, const uint8_t* face_mask, int portrait_weight,
                                 QVPaletteMemo* memo);

/* encode_png_palette_memo written under a size cap (as write_png takes it): a
   file that would pass it gives nothing, *over_cap then true; false when the
   result is a file or nothing for any other reason (the palette then is not to
   be had at all). over_cap may be null. Everything before the write (the
   palette, its acceptance, the memo) is as without a cap. */
QVBuffer encode_png_palette_capped(const QVImage* image, int colours, bool dither, bool extreme,
                                   int bucket_colours, const uint8_t* face_mask, int portrait_weight,
                                   QVPaletteMemo* memo, size_t size_cap, bool* over_cap);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_PALETTE_H */
