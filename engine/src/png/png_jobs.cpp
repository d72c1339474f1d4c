// The PNG job runner (see png_jobs.h).
#include "png_jobs.h"

#include <pthread.h>

#include "png_recompress.h"
#include "png_writer.h"
#include "webp_encoder.h"

namespace {

// Runs a batch of PNG jobs on the calling thread and up to two extra ones, each job writing its
// file into its own result field. plan_png_jobs marks which of the last jobs get a thread;
// run_png_jobs starts those, works through the rest itself and joins before returning.
constexpr int kZlibLevel = 9;

void run_png_job_call(void* job) {
    run_png_job(static_cast<QVPngJob*>(job));
}

}  // namespace

// A positive posterize step takes precedence over an original; the size cap and face mask are used
// in that branch alone.
extern "C" void run_png_job(QVPngJob* job) {
    if (job->posterize_step > 0) {
        job->result = write_png(job->image, job->has_alpha, job->posterize_step, nullptr, job->face_mask,
                                job->size_cap, false, kZlibLevel);
    } else if (job->original != nullptr) {
        job->result = png_recompress_idat(job->original, job->original_size, job->image);
    } else {
        job->result = encode_png_auto(job->image);
    }
}

// With 3 threads, 3 jobs put the last two on threads, but 2 jobs just the last, leaving job 0 to
// the caller.
extern "C" void plan_png_jobs(size_t count, uint32_t threads, bool* on_thread) {
    for (size_t i = 0; i < count; ++i) on_thread[i] = false;
    if (count == 0) return;
    if (threads >= 2) on_thread[count - 1] = true;
    if (threads >= 3 && count >= 3) on_thread[count - 2] = true;
}

extern "C" void run_png_jobs(QVPngJob* jobs, size_t count, uint32_t threads) {
    if (count == 0) return;
    bool on_thread[QV_PNG_JOB_MAX_EXTRA_THREADS + 1] = {};
    // Only the last three jobs are planned: with 5 jobs, plan entries 2 and 1 stand for jobs 4 and
    // 3.
    const size_t planned = count < 3 ? count : 3;
    plan_png_jobs(planned, threads, on_thread);

    // At most two threads, for the last jobs; the calling thread runs the rest.
    pthread_t threads_started[QV_PNG_JOB_MAX_EXTRA_THREADS];
    QVThreadCall calls[QV_PNG_JOB_MAX_EXTRA_THREADS];
    bool started[QV_PNG_JOB_MAX_EXTRA_THREADS] = {};
    bool threaded[QV_PNG_JOB_MAX_EXTRA_THREADS] = {};  // job count-1-k is on thread k
    for (size_t k = 0; k < QV_PNG_JOB_MAX_EXTRA_THREADS && k < count; ++k) {
        const size_t job = count - 1 - k;
        if (!on_thread[planned - 1 - k]) continue;
        calls[k] = QVThreadCall{run_png_job_call, &jobs[job]};
        started[k] = start_engine_thread(&threads_started[k], &calls[k]);
        // If just the second start fails, its job falls to the calling thread in the loop below.
        if (!started[k] && k == 0) break;  // no thread at all: everything runs here
        threaded[k] = started[k];
    }

    for (size_t job = 0; job < count; ++job) {
        const size_t k = count - 1 - job;
        if (k < QV_PNG_JOB_MAX_EXTRA_THREADS && threaded[k]) continue;
        run_png_job(&jobs[job]);
    }
    // The threads use jobs and the local calls array, so both must outlive them.
    for (size_t k = 0; k < QV_PNG_JOB_MAX_EXTRA_THREADS; ++k) {
        if (started[k]) pthread_join(threads_started[k], nullptr);
    }
}
