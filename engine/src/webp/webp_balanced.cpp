// The balanced WebP search (see webp_search.h): the gray scan phase, the budget
// tries at target sizes, the descending ladder for images with alpha, the
// alpha-level variant, the gray document rendition and the final choice.
#include <climits>
#include <cstdlib>

#include "engine_internal.h"
#include "gray_document.h"
#include "gray_scan.h"
#include "thread_allowance.h"
#include "trace.h"
#include "webp_alpha_cache.h"
#include "webp_search.h"

namespace {

constexpr int kBudgetTries = 5;
// Every budget try, the raised candidate and the second-thread encodes.
constexpr float kBudgetQuality = 75.0f;
// An accepted candidate below original div 20 bytes is tried again at a raised
// target, at most 65 thousandths of the original.
constexpr size_t kRaiseBelowDivisor = 20;
constexpr uint64_t kRaiseMostThousandths = 65;
// Qualities of the descending ladder (images with alpha) and of the upward
// ladder (nothing accepted so far), in try order.
constexpr float kDescendingLadder[] = {68, 62, 56, 52, 48, 46, 44, 42, 38, 32};
constexpr float kUpwardLadder[] = {82, 92, 96};
// Effort of the lossless file that ends a search without any accepted file.
constexpr float kLastResortEffort = 85.0f;
// The search's threads: 3 allows one extra thread of its own.
constexpr uint32_t kThreadsForHelper = 3;
// The document worker runs only when the target is at most pixels div 32.
constexpr uint64_t kWorkerTargetPixelDivisor = 32;
constexpr size_t kSmallestOriginal = 10;

bool fits(const QVBuffer& b, size_t target) {
    return b.size >= 1 && b.size <= target;
}

// A result buffer owned by the search until it is handed out.
class Owned {
  public:
    Owned() = default;
    explicit Owned(QVBuffer b) : b_(b) {}
    ~Owned() { std::free(b_.data); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(other.take());
        return *this;
    }
    void reset(QVBuffer b = QVBuffer{nullptr, 0}) {
        std::free(b_.data);
        b_ = b;
    }
    QVBuffer take() {
        const QVBuffer b = b_;
        b_ = QVBuffer{nullptr, 0};
        return b;
    }
    const QVBuffer& get() const { return b_; }
    size_t size() const { return b_.size; }
    bool empty() const { return b_.size == 0; }

  private:
    QVBuffer b_ = {nullptr, 0};
};

// The search's shared picture, released after every thread has been joined
// (declare it before the threads' owners).
// It carries the alpha chunks its encodes made, so each is made once.
class SharedPicture {
  public:
    explicit SharedPicture(const QVImage* image)
        : ready_(prepare_shared_picture(image, &picture_)), alpha_(ready_ ? &picture_ : nullptr) {}
    ~SharedPicture() {
        if (ready_) WebPPictureFree(&picture_);
    }
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;
    const WebPPicture* get() const { return ready_ ? &picture_ : nullptr; }
    QVWebpAlphaCache* alpha() { return ready_ ? &alpha_ : nullptr; }

  private:
    WebPPicture picture_;
    bool ready_;
    QVWebpAlphaCache alpha_;
};

// A quality-75 encode of the next budget try on a second thread.
class SecondEncode {
  public:
    SecondEncode() = default;
    ~SecondEncode() { stop(); }
    SecondEncode(const SecondEncode&) = delete;
    SecondEncode& operator=(const SecondEncode&) = delete;

    bool running() const { return running_; }
    void start(const QVImage* image, const WebPPicture* picture, QVWebpAlphaCache* alpha, int32_t target) {
        job_.image = image;
        job_.picture = picture;
        job_.alpha_cache = alpha;
        job_.target_size = target;
        job_.cancel.store(0, std::memory_order_release);
        job_.result = QVBuffer{nullptr, 0};
        call_ = QVThreadCall{webp_q75_worker, &job_};
        running_ = start_engine_thread(&thread_, &call_);
    }
    // Waits for the encode and hands over its file (possibly empty).
    QVBuffer join() {
        if (!running_) return QVBuffer{nullptr, 0};
        pthread_join(thread_, nullptr);
        running_ = false;
        const QVBuffer r = job_.result;
        job_.result = QVBuffer{nullptr, 0};
        return r;
    }
    // Aborts the encode at its next progress report and drops its file.
    void stop() {
        if (!running_) return;
        job_.cancel.store(1, std::memory_order_release);
        Owned dropped(join());
    }

  private:
    QVWebpJob job_;
    QVThreadCall call_ = {nullptr, nullptr};
    pthread_t thread_{};
    bool running_ = false;
};

// The document worker's owner: the worker is stopped and joined on every way
// out unless its result was taken.
class DocumentWorker {
  public:
    DocumentWorker() = default;
    ~DocumentWorker() {
        if (job_.started) {
            job_.cancel.store(1, std::memory_order_release);
            Owned dropped(join());
        }
    }
    DocumentWorker(const DocumentWorker&) = delete;
    DocumentWorker& operator=(const DocumentWorker&) = delete;

    bool started() const { return job_.started != 0; }
    void start(const QVImage* image, const uint8_t* levels, size_t size_cap) {
        job_.image = image;
        job_.levels = levels;
        job_.size_cap = size_cap;
        job_.cancel.store(0, std::memory_order_release);
        call_ = QVThreadCall{gray_document_worker, &job_};
        job_.started = start_engine_thread(&job_.thread, &call_) ? 1 : 0;
    }
    QVBuffer join() {
        if (!job_.started) return QVBuffer{nullptr, 0};
        pthread_join(job_.thread, nullptr);
        job_.started = 0;
        const QVBuffer r = job_.result;
        job_.result = QVBuffer{nullptr, 0};
        return r;
    }

  private:
    QVGrayJob job_;
    QVThreadCall call_ = {nullptr, nullptr};
};

// Opaque, gray, at least 70% exactly white and 1% exactly black: a page that
// gray document mode would take.
bool gray_document_page(const QVImage* image) {
    const uint64_t n = static_cast<uint64_t>(image->width) * image->height;
    uint64_t white = 0, black = 0;
    const uint8_t* p = image->rgba;
    for (uint64_t i = 0; i < n; ++i, p += 4) {
        if (p[3] != 255 || p[0] != p[1] || p[1] != p[2]) return false;
        white += p[0] == 255 ? 1 : 0;
        black += p[0] == 0 ? 1 : 0;
    }
    return 10 * white >= 7 * n && 100 * black >= n;
}

bool accepted(const QVImage* image, const QVBuffer& file, const QVAcceptLimits& limits) {
    return accept_webp_candidate(image, file.data, file.size, false, limits);
}

QVBuffer encode_at_target(const QVImage* image, const WebPPicture* shared, QVWebpAlphaCache* alpha,
                          int32_t target) {
    return encode_webp(image, false, target, nullptr, false, shared, kBudgetQuality, alpha);
}

QVBuffer encode_at_quality(const QVImage* image, const WebPPicture* shared, QVWebpAlphaCache* alpha,
                           float quality) {
    return encode_webp(image, false, 0, nullptr, false, shared, quality, alpha);
}

}  // namespace

size_t webp_balanced_target(size_t original_size) {
    return original_size / 10;
}

bool webp_budget_target(uint8_t budget, size_t original_size, int32_t* target) {
    // With a non-zero budget an original this large alone reaches the limit.
    if (budget == 0 || original_size >= kWebpBudgetProductLimit) return false;
    const uint64_t x = static_cast<uint64_t>(budget) * original_size;
    if (x < kWebpSmallestBudgetProduct || x >= kWebpBudgetProductLimit) return false;
    *target = static_cast<int32_t>(x / 1000);
    return true;
}

uint64_t webp_raised_target(size_t original_size, int32_t target, size_t size) {
    const uint64_t s = original_size;
    const uint64_t cap = (s / 1000) * kRaiseMostThousandths + ((s % 1000) * kRaiseMostThousandths) / 1000;
    if (size == 0 || target <= 0) return cap;
    const uint64_t t = static_cast<uint64_t>(target);
    const uint64_t grown = t * t / size;  // t < 2^31, so t * t fits
    return grown < cap ? grown : cap;
}

void gray_document_worker(void* context) {
    auto* job = static_cast<QVGrayJob*>(context);
    job->result = encode_gray_document(job->image, job->size_cap, true, job->levels, false, &job->cancel);
}

extern "C" QVBuffer encode_webp_balanced(const QVImage* image, size_t original_size, uint32_t threads,
                                         const QVStrategy* strategy) {
    const QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0 ||
        strategy == nullptr) {
        return none;
    }
    if (image->width > kWebpMaxSide || image->height > kWebpMaxSide) return none;

    // Scanned pages first: their answer is the answer.
    bool document_tried = false;
    const QVBuffer scan = encode_gray_scan(image, original_size, strategy, &document_tried);
    if (scan.size != 0) return scan;
    // A white page's gray document rendition was just made, with the arguments
    // the worker and the choice below would use, and gave nothing: it is not
    // made again. (With a metric hook on this thread the worker, which has none,
    // might judge otherwise, so then it runs as before.)
    const bool document_known_empty = document_tried && current_metric_override() == nullptr;

    const size_t s = original_size;
    const size_t target_size = webp_balanced_target(s);
    const uint64_t pixels = static_cast<uint64_t>(image->width) * image->height;

    // Medium-sized text pages get their gray document rendition beside the tries.
    DocumentWorker worker;
    if (!document_known_empty && threads >= kThreadsForHelper && s >= kSmallestOriginal &&
        pixels >= kWebpWorkerFewestPixels && pixels <= kWebpWorkerMostPixels &&
        target_size <= pixels / kWorkerTargetPixelDivisor && gray_document_page(image)) {
        worker.start(image, strategy->gray_balanced, target_size);
    }

    SharedPicture shared(image);
    const WebPPicture* picture = shared.get();
    QVWebpAlphaCache* alpha = shared.alpha();
    // Large images overlap two budget tries. The document worker needs at most
    // 2,000,000 pixels, so the two never run at once.
    const bool second_allowed = threads >= kThreadsForHelper && pixels >= kWebpSecondEncodePixels;
    // While a helper of this search may run, work that this thread splits into
    // bands (the acceptance sums) takes one thread fewer, so that the search never
    // runs more threads than its allowance.
    const uint32_t allowance = engine_thread_allowance();
    const ThreadAllowance bands(worker.started() || second_allowed ? allowance - 1 : allowance);
    SecondEncode second;

    Owned best;
    Owned alpha_variant;
    bool alpha_attempted = false;
    for (int i = 0; i < kBudgetTries; ++i) {
        int32_t target = 0;
        if (!webp_budget_target(strategy->webp_budgets[i], s, &target)) break;

        Owned candidate;
        if (second.running()) {
            // The previous try started this target's encode on the second thread.
            candidate.reset(second.join());
            if (candidate.empty()) candidate.reset(encode_at_target(image, picture, alpha, target));
        } else {
            int32_t next = 0;
            if (second_allowed && i + 1 < kBudgetTries &&
                webp_budget_target(strategy->webp_budgets[i + 1], s, &next)) {
                second.start(image, picture, alpha, next);
            }
            candidate.reset(encode_at_target(image, picture, alpha, target));
        }

        if (i == 0 && s >= kSmallestOriginal &&
            webp_alpha_size(candidate.get().data, candidate.size()) >= target_size) {
            alpha_variant.reset(try_webp_alpha_levels(image, picture, kWebpLadderLimits));
            alpha_attempted = true;
        }

        if (!accepted(image, candidate.get(), kWebpTargetLimits)) {
            candidate.reset();
            if (alpha_variant.empty()) continue;
            second.stop();
            if (fits(alpha_variant.get(), target_size)) return alpha_variant.take();
            break;  // to the ladders, keeping the variant
        }

        second.stop();
        if (candidate.size() < s / kRaiseBelowDivisor) {
            const uint64_t raised = webp_raised_target(s, target, candidate.size());
            // A raised target libwebp cannot take (2^31 or more) is not tried.
            if (raised > static_cast<uint64_t>(target) && raised <= static_cast<uint64_t>(INT32_MAX)) {
                Owned again(encode_at_target(image, picture, alpha, static_cast<int32_t>(raised)));
                if (again.size() > candidate.size() && fits(again.get(), target_size) &&
                    accepted(image, again.get(), kWebpTargetLimits)) {
                    return again.take();
                }
            }
        }
        if (fits(candidate.get(), target_size)) return candidate.take();
        if (fits(alpha_variant.get(), target_size)) return alpha_variant.take();
        best = std::move(candidate);
        break;
    }
    second.stop();

    if (s >= kSmallestOriginal) {
        if (image_has_alpha(image)) {
            for (float quality : kDescendingLadder) {
                Owned file(encode_at_quality(image, picture, alpha, quality));
                if (!file.empty() && (best.empty() || file.size() < best.size()) &&
                    accepted(image, file.get(), kWebpLadderLimits)) {
                    best = std::move(file);
                }
                if (fits(best.get(), target_size)) break;
            }
        }
        if (!alpha_attempted && webp_alpha_size(best.get().data, best.size()) >= target_size) {
            alpha_variant.reset(try_webp_alpha_levels(image, picture, kWebpLadderLimits));
        }
    }

    // The choice.
    if (!alpha_variant.empty() && (best.empty() || alpha_variant.size() < best.size())) {
        best = std::move(alpha_variant);
    }
    alpha_variant.reset();

    Owned document;
    if (worker.started()) {
        document.reset(worker.join());
    } else if (s >= kSmallestOriginal && !document_known_empty) {
        document.reset(
            encode_gray_document(image, target_size, true, strategy->gray_balanced, false, nullptr));
    }
    if (fits(document.get(), target_size)) return document.take();
    if (!best.empty()) {
        return !document.empty() && document.size() < best.size() ? document.take() : best.take();
    }

    for (float quality : kUpwardLadder) {
        Owned file(encode_at_quality(image, picture, alpha, quality));
        if (accepted(image, file.get(), kWebpTargetLimits)) {
            return document.empty() || file.size() <= document.size() ? file.take() : document.take();
        }
    }
    Owned lossless(encode_webp(image, true, 0, nullptr, false, nullptr, kLastResortEffort));
    if (!lossless.empty() && (document.empty() || document.size() > lossless.size())) return lossless.take();
    return document.take();
}

extern "C" QVBuffer encode_webp_balanced_default(const QVImage* image, size_t original_size,
                                                 uint32_t threads) {
    QVStrategy strategy;
    return encode_webp_balanced(image, original_size, threads, qv_default_strategy(&strategy));
}
