/*
 * png_jobs.h — independent PNG encodes, run side by side for large images.
 *
 * The lossless PNG path and the face-aware lossless path each try a few
 * candidates that depend on nothing but the image: a re-compression of the
 * original (or a plain encode) and posterized files. Each is one QVPngJob; the
 * runner may put up to two of them on threads of their own while the calling
 * thread runs the rest, and returns only when all are done.
 *
 * Threads: at most two threads are started per call, each through
 * thread_trampoline, and every one is joined before run_png_jobs returns. A
 * failed thread start degrades to running the job on the calling thread. Jobs
 * share only the read-only image, original bytes and face mask; each writes only
 * its own result. No job runs an acceptance test, so the calling thread's metric
 * hook plays no part.
 */
#ifndef QV_PNG_JOBS_H
#define QV_PNG_JOBS_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "qv_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most threads the runner starts besides the calling thread. */
#define QV_PNG_JOB_MAX_EXTRA_THREADS 2

/* One independent PNG encode. The caller fills every field but `result` and keeps
   the pointed-to data alive until the job has run. */
typedef struct QVPngJob {
    const QVImage* image;     /* pixels to write */
    const uint8_t* original;  /* the original PNG file, or null */
    const uint8_t* face_mask; /* width*height bytes for face blending, or null */
    size_t original_size;     /* bytes at `original` */
    size_t size_cap;          /* cap handed to write_png; QV_PNG_NO_CAP = none */
    int32_t posterize_step;   /* > 0: write_png with this step at zlib level 9;
                                 0: re-compress the original, or without one a plain
                                 encode as encode_png_auto */
    bool has_alpha;           /* write alpha (posterized jobs) */
    QVBuffer result;          /* filled by the job; empty when it produced nothing */
} QVPngJob;

/* Runs one job on the calling thread and stores its result. */
void run_png_job(QVPngJob* job);

/*
 * Where each of `count` jobs runs with a thread allowance: on_thread[i] is true
 * for a job the runner puts on a new thread. With threads >= 2 the last job gets
 * a thread; with threads >= 3 and at least 3 jobs also the one before it.
 */
void plan_png_jobs(size_t count, uint32_t threads, bool* on_thread);

/*
 * Runs `count` jobs as plan_png_jobs places them: the threaded jobs are started
 * first (the last job first), then the calling thread runs the others in order,
 * then every started thread is joined. When the thread for the last job cannot be
 * started, every job runs on the calling thread; when only the second one fails,
 * its job runs on the calling thread.
 */
void run_png_jobs(QVPngJob* jobs, size_t count, uint32_t threads);

#ifdef __cplusplus
}
#endif

#endif /* QV_PNG_JOBS_H */
