// Gray scan renditions: the first phase of the balanced WebP search.
//
// A scanned text page is opaque and gray, made mostly of one paper level with
// darker ink (or light ink on dark paper). Such a page is recognised from its
// gray histogram (analyze_gray_scan), posterized to a few gray levels whose
// thresholds favour the ink, and each rendition is judged by a test of its own,
// accept_gray_scan, that looks at the ink strokes rather than at pixel errors.
// Accepted renditions are stored as lossless WebP.
//
// Scale: the analysis works on a scale where the paper is the light end. For a
// page with dark paper every level v is handled as 255 - v, and the rendered
// output is turned back to the page's own levels at the end.
#ifndef QV_GRAY_SCAN_H
#define QV_GRAY_SCAN_H

#include <cstddef>
#include <cstdint>

#include "qv_engine.h"

/* ---- Limits -------------------------------------------------------------- */

/* Largest page the phase looks at: its one working image is then at most
   8,000,000 bytes. */
constexpr uint64_t kGrayScanMostPixels = 2000000;
/* Smallest original size (bytes) the phase runs for. */
constexpr size_t kGrayScanSmallestOriginal = 10;
/* Paper levels: a page's most frequent level must lie below the first (dark
   paper) or at or above the second (light paper). */
constexpr int kGrayScanDarkPaperBelow = 64;
constexpr int kGrayScanLightPaperFrom = 224;
/* Ink must reach at least this many levels below the paper. */
constexpr int kGrayScanInkDepth = 48;

/* The analysis of a page, built once by analyze_gray_scan. */
struct QVGrayScan {
    uint64_t histogram[256]; /* pixels of each gray level, on the paper-light scale
                                (reversed, level v counted at 255 - v, when dark) */
    int32_t ink;             /* the ink level, on the scale of histogram */
    int32_t paper;           /* the paper level, on the scale of histogram */
    uint8_t dark;            /* 1: the page's own paper level is below 64 (light
                                ink on dark paper) */
    uint8_t white_page;      /* 1: at least 70% of the pixels are exactly 255 and at
                                least 1% exactly 0 (the page's own levels) */
};

/*
 * Recognises a scanned page. True when the image has 1 to 2,000,000 pixels,
 * every pixel is opaque with R = G = B, the most frequent level (lowest on a
 * tie) is below 64 or at least 224 and holds at least 70% of the pixels, and at
 * least 0.5% of the pixels lie 48 or more levels below the paper (on the
 * paper-light scale). Then *scan is filled; the ink level is the lowest level
 * at which the pixels at or below it reach 0.1%. False leaves *scan unspecified.
 */
bool analyze_gray_scan(const QVImage* image, QVGrayScan* scan);

/* The stroke depths (gray levels below the paper) of a page:
   d1 = min(max((paper - ink) div 3, 18), 48), d2 = min(2 (paper - ink) div 3, 120). */
void gray_scan_stroke_depths(const QVGrayScan* scan, int* d1, int* d2);

/*
 * The n - 1 thresholds between n ascending levels L (on the paper-light scale):
 * midway plus 4, the last one (just below the paper) midway minus 16; a cut
 * level lying in [L[j], L[j+1]) replaces the threshold, cut1 before cut2; each
 * threshold is then clamped into [L[j], L[j+1]]. n below 2 writes nothing.
 */
void gray_scan_thresholds(const uint8_t* levels, int n, int cut1, int cut2, int* thresholds);

/*
 * The rendition table of n levels (n <= 16): for each of the page's own levels,
 * the level it is rendered at. On the paper-light scale v goes to L[k], k the
 * number of thresholds strictly below v (the cuts are paper - d1 and
 * paper - d2); for a dark page both sides are turned back (entry 255 - v holds
 * 255 - L[k]). With n below 2 every entry is L[0].
 */
void gray_scan_level_table(const QVGrayScan* scan, const uint8_t* levels, int n, uint8_t table[256]);

/*
 * The ink-stroke test of a candidate (RGBA of the image's size: a rendition or a
 * decoded lossy file; only R is read by the stroke part).
 *
 * 1. The global tests of the acceptance metric at 7 / 5.0 / 11 (through the
 *    calling thread's metric hook when one is set), not semi-transparent.
 * 2. Depth below the paper of each pixel, d = (P - R) for a light page and
 *    (R - P) for a dark one, P the page's own paper level. In each 32 x 32 tile:
 *    ink = pixels with original depth >= d1; faded = ink pixels the candidate
 *    keeps less than 70% of the depth of; spurious = pixels with original depth
 *    <= d1 div 2 that the candidate turns into ink (depth >= d1). A tile with
 *    10 faded > ink + 10 or 10 spurious > ink + 10 rejects.
 * 3. Over the image: 50 faded <= ink, 50 spurious <= ink, 100 m1 <= ink and
 *    20 m2 <= strong, where strong counts original depths >= d2 and m1 / m2 the
 *    pixels whose "depth >= d1" / "depth >= d2" differs between the two.
 */
bool accept_gray_scan(const QVImage* image, const uint8_t* candidate, const QVGrayScan* scan);

/*
 * The gray scan phase of the balanced WebP search for an original of
 * original_size bytes (target original_size div 10). Empty when the image is no
 * scan or nothing usable was found; the caller then goes on with its lossy
 * search. A non-empty result is the answer of the whole balanced search, also
 * when it is larger than the target (white pages, and renditions that no lossy
 * file of the page could beat).
 *
 * document_tried, when given, is set to true when the phase ran gray document
 * mode (a white page) with the search's own arguments (target, WebP output, the
 * gray_balanced pair, no extra variants, no cancel byte), and to false otherwise;
 * an empty result then tells the caller that rendition is empty too.
 */
extern "C" QVBuffer encode_gray_scan(const QVImage* image, size_t original_size, const QVStrategy* strategy,
                                     bool* document_tried = nullptr);

#endif /* QV_GRAY_SCAN_H */
