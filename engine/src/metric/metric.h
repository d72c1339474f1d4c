// The perceptual acceptance test: every lossy candidate the engine keeps has
// passed it.
//
// One comparison, compare_images, measures colour error, luma error and lost
// edges of a candidate against its original. accept_candidate judges that at one
// of the three quality levels and then block by block; accept_with_limits judges
// it against limits the caller chooses. Searches that make their own decision
// call measure_candidate and comparison_within_limits, so that a host's metric
// hook (set_metric_override) is honoured by every decision of the engine.
//
// Luma of a pixel: Y = (54*R + 183*G + 19*B + 128) >> 8, 0 to 255; premultiplied
// by alpha a it is (Y*a + 127) / 255.
#ifndef QV_METRIC_H
#define QV_METRIC_H

#include <stddef.h>
#include <stdint.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The result of one comparison. When `invalid` is set every other field is 0. */
typedef struct QVComparison {
    uint64_t rgb_sse;      /* sum of squared colour differences over the counted pixels
                              (premultiplied where alpha is not 255) */
    uint64_t luma_sse;     /* sum of squared (premultiplied) luma differences, counted pixels */
    uint64_t premul_sse;   /* semi-transparent mode only: squared differences over black and
                              over white of semi-transparent pixels */
    uint64_t pixels;       /* counted pixels: every pixel whose original alpha is not 0 */
    uint64_t edges;        /* luma steps of 50 or more between neighbours in the original */
    uint64_t lost_edges;   /* of those, steps the candidate keeps less than 70% of, or reverses */
    uint64_t semi_samples; /* values summed into premul_sse, 6 per semi-transparent pixel */
    uint64_t big_errors;   /* of those, values of magnitude 33 or more */
    bool invalid;          /* the candidate breaks an alpha rule */
} QVComparison;

/* Explicit limits of accept_with_limits and of the searches' own decisions. */
typedef struct QVAcceptLimits {
    uint32_t max_rgb_rmse;      /* per-channel root-mean-square colour error */
    double max_luma_rmse;       /* root-mean-square luma error */
    uint32_t max_lost_edge_pct; /* lost edges, percent of the original's edges */
} QVAcceptLimits;

/* The limits of one quality level of accept_candidate. */
typedef struct QVLevelLimits {
    QVAcceptLimits global;        /* whole-image tests */
    uint32_t block_luma_rmse;     /* per 32x32 block: luma RMSE */
    uint32_t block_rgb_rmse;      /* per block: per-channel colour RMSE */
    uint32_t block_lost_edge_pct; /* per block with 16 or more edges: lost edges percent */
} QVLevelLimits;

/* Side of the square blocks of the block pass. */
#define QV_METRIC_BLOCK 32u
/* A block needs this many edges before its lost edges are judged. */
#define QV_METRIC_BLOCK_MIN_EDGES 16u

/* A replacement comparison: fills *out (handed in zeroed) and returns nonzero, or
   returns 0 to let compare_images measure. candidate: RGBA of the original's size. */
typedef int (*QVMetricHook)(const QVImage* original, const uint8_t* candidate, bool semi_transparent,
                            QVComparison* out);

/* Measures candidate (RGBA, same width and height) against original. Semi-transparent
   mode judges semi-transparent pixels over black and over white and lets their alpha
   move by up to 8 (staying 1 to 254); otherwise every alpha must be kept exactly. */
void compare_images(QVComparison* out, const QVImage* original, const uint8_t* candidate,
                    bool semi_transparent);

/* The comparison every acceptance decision uses: the calling thread's hook when one
   is set and answers, else compare_images. */
void measure_candidate(QVComparison* out, const QVImage* original, const uint8_t* candidate,
                       bool semi_transparent);

/* The global tests of a comparison against limits, in order: invalid; premultiplied
   error above 64 a sample; more than 1% big errors; colour RMSE; luma RMSE; lost edges. */
bool comparison_within_limits(const QVComparison* comparison, const QVAcceptLimits* limits);

/* The limits of a QVQuality level; any value other than 1 and 2 counts as 0. */
const QVLevelLimits* level_limits(QVQuality level);

/* The global tests at the level's limits (not in semi-transparent mode), then the
   block tests. False at once when the sizes differ or a pointer is null. */
bool accept_candidate(const QVImage* original, const QVImage* candidate, QVQuality level);

/* The global tests only, with the caller's mode and limits. */
bool accept_with_limits(const QVImage* original, const uint8_t* candidate, bool semi_transparent,
                        const QVAcceptLimits* limits);

/* accept_with_limits of a candidate given as palette indices (one a pixel, the
   original's width and height) into 256 RGBA entries: the same decision, without
   building the candidate's pixels unless the calling thread's hook needs them.
   False when the candidate's pixels cannot be had for a hook. */
bool accept_palette_with_limits(const QVImage* original, const uint8_t* indices, const uint8_t (*entries)[4],
                                bool semi_transparent, const QVAcceptLimits* limits);

/* Sets the calling thread's metric hook (null = none) and returns the previous one.
   Threads the engine starts for itself begin with no hook. */
QVMetricHook set_metric_override(QVMetricHook hook);

/* The calling thread's metric hook, or null. */
QVMetricHook current_metric_override(void);

#ifdef __cplusplus
}
#endif

#endif /* QV_METRIC_H */
