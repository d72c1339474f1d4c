// Gray document mode: scans and screenshots of text pages (opaque, gray, mostly
// white, some pure black) posterized to a handful of gray levels.
//
// The levels are placed for the page's gray histogram by dynamic programming
// (choose_gray_levels), with pure black and pure white kept exact. Each rendition
// must pass a strict acceptance test and is written as a tiny 4-bit palette PNG or
// as a lossless WebP. The balanced PNG and WebP searches, the extreme search and
// the gray scan renditions call it; the balanced WebP search also runs it on a
// worker thread and stops it through the cancel byte.
#ifndef QV_GRAY_DOCUMENT_H
#define QV_GRAY_DOCUMENT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "metric.h"
#include "png_writer.h"
#include "qv_engine.h"

/* A page qualifies when at least 7 in 10 pixels are exactly 255 and at least 1 in
   100 exactly 0 (besides every pixel being opaque gray). */
constexpr uint64_t kGrayWhiteTenths = 7;
constexpr uint64_t kGrayBlackHundredths = 1;
/* WebP renditions of pages of at most this many pixels keep the level table of
   their smallest file and end with one slower re-encode of it. */
constexpr uint64_t kGraySmallWebpPixels = 2000000;
/* Fewest and most gray levels of a rendition (4-bit palette indices). */
constexpr int kGrayFewestLevels = 2;
constexpr int kGrayMostLevels = 16;
/* The acceptance limits every rendition must pass (not semi-transparent). */
constexpr QVAcceptLimits kGrayDocumentLimits = {7, 5.0, 11};

/*
 * The smallest accepted gray rendition of the image.
 *
 * image           the page; anything but an opaque gray page with 70% white and
 *                 1% black gives an empty result after one partial pass.
 * target          returned as soon as a rendition fits (1 to target bytes); the
 *                 result may also be larger than the target.
 * webp            lossless WebP renditions instead of palette PNGs.
 * levels          two level counts (gray_balanced or gray_extreme of the
 *                 QVStrategy), tried in order; counts outside 2..16 are skipped.
 * extra_variants  extreme search only: with WebP output on pages of at most
 *                 2,000,000 pixels, also the middle count and a third boundary
 *                 variant.
 * cancel          null, or a byte another thread stores non-zero to end the work
 *                 early; the best rendition so far is then returned.
 *
 * Empty when nothing qualifies or is accepted. The caller frees the result.
 */
extern "C" QVBuffer encode_gray_document(const QVImage* image, size_t target, bool webp,
                                         const uint8_t* levels, bool extra_variants,
                                         const std::atomic<uint8_t>* cancel);

/*
 * Writes palette->count gray levels (R = G = B = level, alpha 255) into the first
 * entries: the K consecutive ranges covering 0..255 that cost least in squared
 * error for the histogram, each at its pixels' rounded mean limited to lo..hi,
 * except that the first range is at lo and the last at hi. The smallest start wins
 * a tie. Nothing is written for a count outside 1..kGrayMostLevels.
 */
void choose_gray_levels(const uint64_t histogram[256], QVPalette* palette, uint8_t lo, uint8_t hi);

/*
 * The value map of one boundary variant: map[v] = index of the level gray value v
 * belongs to. levels: `count` ascending levels. Variant 0 puts each boundary
 * midway between neighbouring levels; variant 1 moves the inner boundaries 6 up
 * and the last one 18 down (more light grays go to white); variant 2 moves the
 * last one 12 down. Every boundary stays within [L_k, L_{k+1} - 1].
 */
void gray_value_map(const uint8_t* levels, int count, int variant, uint8_t map[256]);

#endif /* QV_GRAY_DOCUMENT_H */
