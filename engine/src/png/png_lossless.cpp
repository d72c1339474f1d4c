// Lossless PNG output (see png_lossless.h).
#include "png_lossless.h"

#include <cstdlib>

#include "engine_internal.h"
#include "png_jobs.h"
#include "png_recompress.h"
#include "png_writer.h"
#include "trace.h"

namespace {

constexpr int kZlibLevel = 9;

void release(QVBuffer* b) {
    std::free(b->data);
    *b = QVBuffer{nullptr, 0};
}

// Takes the job's result as the new best when it improves on the reference.
void judge(QVBuffer* best, size_t reference, QVPngJob* job) {
    if (png_improves_on(job->result.size, reference)) {
        release(best);
        *best = job->result;
    } else {
        release(&job->result);
    }
    job->result = QVBuffer{nullptr, 0};
}

// The cap of a posterized job judged against the reference size: no cap when
// there is no reference.
size_t cap_for(size_t reference) {
    return reference == 0 ? QV_PNG_NO_CAP : png_reduction_limit(reference);
}

}  // namespace

extern "C" size_t png_reduction_limit(size_t reference) {
    if (reference == 0) return 0;
    const size_t margin = reference / QV_PNG_REDUCTION_DIVISOR > 1 ? reference / QV_PNG_REDUCTION_DIVISOR : 1;
    return reference - margin;
}

extern "C" bool png_improves_on(size_t size, size_t reference) {
    return size > 0 && reference > 0 && size <= png_reduction_limit(reference);
}

extern "C" QVBuffer encode_png_lossless(const uint8_t* original, size_t original_size, const QVImage* image,
                                        uint32_t threads) {
    QVBuffer best = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0) return best;
    if (original == nullptr) original_size = 0;

    // 1. Pixels that mean more than 8-bit sRGB are never decoded and re-written.
    if (original != nullptr && png_must_keep_pixels(original, original_size)) {
        best = png_recompress_idat(original, original_size, image);
        QV_TRACE_CANDIDATE("png_recompress", 0, 100, best.size);
        return best;
    }

    // 2-3. The three candidates.
    const bool has_alpha = image_has_alpha(image);
    const size_t first_cap = original != nullptr ? cap_for(original_size) : QV_PNG_NO_CAP;
    QVPngJob jobs[3] = {};
    for (QVPngJob& job : jobs) {
        job.image = image;
        job.has_alpha = has_alpha;
        job.size_cap = first_cap;
    }
    jobs[0].original = original;
    jobs[0].original_size = original_size;
    jobs[1].posterize_step = QV_PNG_LOSSLESS_STEP_FINE;
    jobs[2].posterize_step = QV_PNG_LOSSLESS_STEP_COARSE;

    // 4. Large images with threads to spare run all three at once.
    const bool parallel = threads >= 2 && uint64_t{image->width} * image->height >= QV_PNG_PARALLEL_PIXELS;
    if (parallel) {
        run_png_jobs(jobs, 3, threads);
    } else {
        run_png_job(&jobs[0]);
    }
    QV_TRACE_CANDIDATE("png_recompress", 0, 100, jobs[0].result.size);

    // 5. The re-compressed original or plain encode; a gray image also gray.
    best = jobs[0].result;
    jobs[0].result = QVBuffer{nullptr, 0};
    if (original != nullptr && image_is_gray(image)) {
        const size_t reference = best.size > 0 ? best.size : original_size;
        const size_t cap = reference > 0 ? reference - 1 : QV_PNG_NO_CAP;
        QVBuffer gray = write_png(image, has_alpha, 1, nullptr, nullptr, cap, true, kZlibLevel);
        if (gray.size > 0 && (best.size == 0 || gray.size < best.size)) {
            release(&best);
            best = gray;
        } else {
            release(&gray);
        }
    }

    // 6-7. The posterized files, each judged against the best so far.
    for (int j = 1; j <= 2; ++j) {
        const size_t reference = best.size > 0 ? best.size : original_size;
        if (!parallel) {
            jobs[j].size_cap = cap_for(reference);
            run_png_job(&jobs[j]);
        }
        judge(&best, reference, &jobs[j]);
    }
    return best;
}
