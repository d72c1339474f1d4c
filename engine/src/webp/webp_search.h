// The WebP searches behind qv_encode: the balanced search (encode_webp_balanced),
// which looks for the best-looking lossy file that fits a size target derived
// from the original file, the lossless mode (encode_webp_lossless) and the
// extreme mode (encode_webp_extreme); both of the latter are declared in
// engine_internal.h. This header holds what the balanced search is built from:
// its target arithmetic, the alpha-level variant for images with much
// semi-transparent alpha, the walk that measures a file's alpha chunk, and the
// document worker that runs gray document mode beside the lossy tries.
//
// Threads: the balanced search owns at most one extra thread at a time, and only
// when it is given 3 threads: the document worker (pages of 500,000 to 2,000,000
// pixels) or a second quality-75 encode (images of 8,000,000 pixels or more).
// Every thread is joined before the search returns; all acceptance decisions are
// taken on the searching thread.
#ifndef QV_WEBP_SEARCH_H
#define QV_WEBP_SEARCH_H

#include <pthread.h>
#include <webp/encode.h>

#include <cstddef>
#include <cstdint>

#include "metric.h"
#include "qv_engine.h"
#include "webp_encoder.h"

/* ---- Limits -------------------------------------------------------------- */

/* Budget targets handed to the library must lie in [256, 2^31) bytes; the
   products budget * original size are compared before the division by 1000. */
constexpr uint64_t kWebpSmallestBudgetProduct = 256000;
constexpr uint64_t kWebpBudgetProductLimit = 2147483648000ull;
/* The document worker runs on pages of this many pixels (inclusive). */
constexpr uint64_t kWebpWorkerFewestPixels = 500000;
constexpr uint64_t kWebpWorkerMostPixels = 2000000;
/* Second-thread encodes overlap the budget tries from this many pixels on. */
constexpr uint64_t kWebpSecondEncodePixels = 8000000;
/* The alpha-level variant is made only below this many pixels. */
constexpr uint64_t kWebpAlphaLevelsPixelLimit = 12000001;

/* ---- Target arithmetic ---------------------------------------------------- */

/* The size target of the balanced search: original_size div 10. */
size_t webp_balanced_target(size_t original_size);

/* The target of one budget try: budget * original_size div 1000. False when the
   product is below 256,000 or at least 2,147,483,648,000 (a target below 256
   bytes or at least 2^31): the tries end there. */
bool webp_budget_target(uint8_t budget, size_t original_size, int32_t* target);

/* The raised target for an accepted candidate that came out far below its
   target: min(65 * original_size div 1000, target^2 div size). The caller
   retries only when it is above the target. size must be at least 1. */
uint64_t webp_raised_target(size_t original_size, int32_t target, size_t size);

/* ---- Alpha --------------------------------------------------------------- */

/* The payload size of the first "ALPH" chunk of a WebP file, walking its RIFF
   chunks from byte 12 (type, little-endian size, payload, a pad byte after an
   odd size). 0 for a file shorter than 20 bytes, a chunk larger than the bytes
   behind its header, a chunk other than ALPH that exactly fills the rest, or no
   ALPH chunk at all. */
size_t webp_alpha_size(const uint8_t* data, size_t size);

/* The alpha value of the alpha-level variant: 0 and 255 stay; any other a goes
   to the nearest multiple of 17, 17 * ((a + 8) div 17), but 0 becomes 1 and 255
   becomes 254, so no pixel changes between transparent, semi-transparent and
   opaque. */
uint8_t alpha_level_value(uint8_t alpha);

/*
 * The alpha-level variant: a quality-55 encode of the shared picture with its
 * alpha moved to alpha_level_value (method 5, best alpha filtering, exact),
 * returned when accept_webp_candidate accepts it in semi-transparent mode with
 * the limits. Empty for 12,000,001 pixels or more, without a shared picture, and
 * unless at least half the pixels are transparent and the semi-transparent ones
 * are between 0.1% and 25% of the pixels.
 */
QVBuffer try_webp_alpha_levels(const QVImage* image, const WebPPicture* shared, const QVAcceptLimits& limits);

/* ---- Document worker ------------------------------------------------------ */

/* The record of the document worker. The owner fills image, levels and
   size_cap, keeps the record alive until it has joined the thread, then owns
   result. */
struct QVGrayJob {
    const QVImage* image = nullptr;
    const uint8_t* levels = nullptr; /* the gray_balanced pair of the QVStrategy */
    size_t size_cap = 0;             /* the balanced search's target */
    QVCancelByte cancel{0};          /* the owner stores 1 to stop the work */
    uint8_t started = 0;             /* 1 while a started worker has not been joined */
    pthread_t thread{};              /* the worker thread, valid while started */
    QVBuffer result = {nullptr, 0};  /* the rendition, possibly empty */
};

/* The worker body: encode_gray_document (the job's image, size_cap, WebP output,
   levels, no extra variants, the job's cancel byte) into result. */
void gray_document_worker(void* job);

/* ---- Shortcuts with the built-in parameters ------------------------------- */

extern "C" QVBuffer encode_webp_balanced_default(const QVImage* image, size_t original_size,
                                                 uint32_t threads);
extern "C" QVBuffer encode_webp_extreme_default(const QVImage* image, size_t original_size);

#endif /* QV_WEBP_SEARCH_H */
