/*
 * Runs a batch as a chain of steps: sorting the inputs, an optional merge of images into one PDF,
 * worker planning and preflight, then admission of images until the last result is in. Slow work
 * goes through detach and comes back by a post to the executor. The counters and lists are changed
 * in the posted steps without a lock, so these must run one after another. Each piece of work
 * holds a shared pointer to the batch, which keeps it alive until its step has run.
 */
#include "Batch.h"

#include <algorithm>
#include <thread>

#include "DetachedWork.h"
#include "FailureTexts.h"
#include "ImageProcessing.h"
#include "InProcessCompression.h"

namespace quorvane {

namespace {

// The merged PDF's entry when the merge ended with an error of its own.
ExportResult mergeFailure(std::exception_ptr error, ExportQuality quality) {
    std::string text = unexpectedErrorText(error);
    // The texts of an image's work, told as the merge's.
    const std::string unexpected = failure_text::kUnexpectedError;
    // Position 0 makes this a prefix test; whatever follows the prefix is kept.
    if (text.rfind(unexpected, 0) == 0)
        text = std::string(failure_text::kMergeUnexpectedError) + text.substr(unexpected.size());
    ExportResult entry = ExportResult::failure(OutputFormat::pdf, text);
    entry.quality = quality;
    entry.targetEligible = false;
    return entry;
}

}  // namespace

std::shared_ptr<Batch> Batch::run(BatchRequest request, BatchCallbacks callbacks, Executor& executor,
                                  BatchServices services, std::function<void()> onFinished) {
    // Fresh objects, so that services passed to several batches do not carry over a token or
    // timeout flag. The batch's own token is put in before start is posted.
    services.compression.cancellation = CancellationToken();
    services.compression.engineTimedOut = EngineTimeoutFlag();
    std::shared_ptr<Batch> batch(new Batch(std::move(request), std::move(callbacks), executor,
                                           std::move(services), std::move(onFinished)));
    batch->services_.compression.cancellation = batch->cancellation_;
    executor.post([batch] { batch->start(); });
    return batch;
}

Batch::Batch(BatchRequest request, BatchCallbacks callbacks, Executor& executor, BatchServices services,
             std::function<void()> onFinished)
    : request_(std::move(request)),
      callbacks_(std::move(callbacks)),
      executor_(executor),
      services_(std::move(services)),
      onFinished_(std::move(onFinished)) {
    // One descriptor for the whole batch: every probe and job runs this file,
    // whatever is renamed to its path meanwhile.
    if (request_.engine) request_.engine = request_.engine->pinned();
}

// The work may outlast the caller's frame, so it must own or keep alive all it uses.
void Batch::detach(std::function<void()> work) {
    DetachedWork::start(std::move(work));
}

void Batch::start() {
    const auto& vantos = request_.vantos;
    if (vantos.empty()) {
        finish();
        return;
    }
    for (size_t i = 0; i < vantos.size(); ++i) {
        auto input = inputFormatFromPath(vantos[i].source);
        if (input && isDocument(*input)) documentIndices_.insert(i);
    }
    bool wantsPDF = std::find(request_.formats.begin(), request_.formats.end(), OutputFormat::pdf) !=
                    request_.formats.end();
    // Image, PDF, image with PDF wanted gives mergeList_ {0, 2} and documentIndices_ {1}. The
    // merged file is then reported under index 0.
    if (!request_.usesOriginalFormat && wantsPDF)
        for (size_t i = 0; i < vantos.size(); ++i)
            if (!documentIndices_.count(i)) mergeList_.push_back(i);
    if (mergeList_.empty()) {
        plan();
        return;
    }
    // The first merged image stands for the merge here; admit announces it again when its own turn
    // comes.
    if (callbacks_.onStart) callbacks_.onStart(vantos[mergeList_.front()]);
    std::vector<Vanto> merged;
    for (size_t i : mergeList_) merged.push_back(vantos[i]);
    auto self = shared_from_this();
    detach([self, merged = std::move(merged)] {
        std::optional<ExportResult> result;
        const BatchRequest& r = self->request_;
        if (self->services_.mergeImages) {
            auto progress = [self](const PDFMergeProgress& p) {
                self->executor_.post([self, p] {
                    if (self->callbacks_.onMergeProgress) self->callbacks_.onMergeProgress(p);
                });
            };
            try {
                result = self->services_.mergeImages(r.replacesOriginals, merged, r.formats, r.outputRoot,
                                                     r.quality, r.parameters, progress, self->cancellation_);
            } catch (...) {
                // The error must not leave the work: without the post below, mergeDone would not
                // run and the batch would stop here.
                result = mergeFailure(std::current_exception(), r.quality);
            }
        } else {
            result = ExportResult::failure(OutputFormat::pdf, failure_text::kMergeUnavailable);
        }
        self->executor_.post([self, result] { self->mergeDone(result); });
    });
}

// The batch goes on whether the merge gave a file, a failure or nothing. The empty progress value
// tells the listener that the merge is over.
void Batch::mergeDone(std::optional<ExportResult> merged) {
    mergedExport_ = std::move(merged);
    if (mergedExport_ && callbacks_.onExports)
        callbacks_.onExports(request_.vantos[mergeList_.front()].source, {*mergedExport_});
    if (callbacks_.onMergeProgress) callbacks_.onMergeProgress(std::nullopt);
    plan();
}

void Batch::plan() {
    // Plan and loan come before the preflight, which needs the worker count; admission later needs
    // the budget.
    const ImageEngine& engine = *services_.compression.engine;
    plan_ = planWorkers(request_.fullPower, *services_.compression.system, engine.memoryBudget());
    loan_ = std::make_unique<ThreadLoan>(engine);
    auto self = shared_from_this();
    detach([self] {
        const BatchRequest& r = self->request_;
        Preflight p;
        try {
            p = preflight(!self->documentIndices_.empty(), r.replacesOriginals, r.fullPower,
                          r.usesOriginalFormat, r.vantos, r.formats, r.outputRoot, self->plan_.workers,
                          *self->services_.compression.engine, self->cancellation_);
        } catch (...) {
            // Nothing known: one image at a time, each reserving the whole budget.
            p.limit = 1;
            // One entry an image is required, as admit and resultArrived index this list.
            p.estimates.assign(r.vantos.size(), std::nullopt);
        }
        self->executor_.post([self, p = std::move(p)]() mutable { self->preflightDone(std::move(p)); });
    });
}

void Batch::preflightDone(Preflight preflight) {
    preflight_ = std::move(preflight);
    if (!isCancelled() && preflight_.limit >= 1) admit();
    updateLending();
    if (running_ == 0) finish();
}

// Starts images in request order and stops at the first one refused, without trying later ones.
// The limit is tested only after a start, so callers must make sure that running_ is below it.
void Batch::admit() {
    const auto& vantos = request_.vantos;
    const SystemFacts& system = *services_.compression.system;
    while (next_ < vantos.size()) {
        const std::optional<uint64_t>& estimate = preflight_.estimates[next_];
        uint64_t r = reservation(estimate, plan_.budget, request_.fullPower);
        if (!admissionAllows(r, reserved_, running_, plan_.budget, request_.fullPower, system)) return;
        uint32_t threads = threadsForImage(vantos.size(), estimate, plan_);
        // Booked before the work starts, so the next round of the loop already counts this image.
        reserved_ += r;
        busyThreads_ += threads;
        size_t index = next_;
        if (callbacks_.onStart) callbacks_.onStart(vantos[index]);
        auto self = shared_from_this();
        int limit = preflight_.limit;
        detach([self, index, threads, limit] {
            const Vanto& vanto = self->request_.vantos[index];
            VantoResult result;
            try {
                result = processFile(index, vanto, self->request_, threads, self->documentIndices_,
                                     self->callbacks_, limit, self->services_.compression);
            } catch (...) {
                // A failure becomes a result too, so that running_ comes down again for every
                // image started.
                result = failedImage(vanto, self->request_, std::current_exception());
            }
            self->executor_.post([self, index, result = std::move(result)]() mutable {
                self->resultArrived(index, std::move(result));
            });
        });
        ++next_;
        ++running_;
        if (isCancelled() || running_ >= preflight_.limit) return;
    }
}

// Gives back what admit booked by computing it again from the same inputs; plan_ and preflight_
// must therefore not change while images run.
void Batch::resultArrived(size_t index, VantoResult result) {
    reserved_ -= reservation(preflight_.estimates[index], plan_.budget, request_.fullPower);
    busyThreads_ -= threadsForImage(request_.vantos.size(), preflight_.estimates[index], plan_);
    --running_;
    // The merged PDF leads the exports of the first merged image. With PDF as the only format, the
    // other images have no export of their own and get a note instead, provided the merge has a
    // destination.
    if (!mergeList_.empty() && index == mergeList_.front() && mergedExport_) {
        result.exports.insert(result.exports.begin(), *mergedExport_);
        result.unsupported = false;
    } else if (!documentIndices_.count(index) && mergedExport_ && mergedExport_->destination &&
               request_.formats == std::vector<OutputFormat>{OutputFormat::pdf}) {
        result.preservedOriginal = kMergedNote;
    }
    if (callbacks_.onResult) callbacks_.onResult(index, result);
    // Admission comes before the test for zero, as it may raise running_ again.
    if (!isCancelled() && running_ < preflight_.limit) admit();
    updateLending();
    if (running_ == 0) finish();
}

void Batch::updateLending() {
    if (!loan_) return;
    // True when images wait although a slot is free, that is, when admission refused the next one.
    const bool heldByGates = !isCancelled() && next_ < request_.vantos.size() && running_ < preflight_.limit;
    loan_->lend(finished_ ? 0 : lentThreads(plan_, busyThreads_, heldByGates, *services_.compression.system));
}

void Batch::finish() {
    if (finished_) return;
    finished_ = true;
    if (loan_) loan_->lend(0);
    // An index not below next_ was never admitted, so no result carried the merged PDF. If a batch
    // is cancelled after images 0 and 1 started and the merge belongs to index 2, then 2 >= 2 and
    // it is reported here.
    if (!mergeList_.empty() && mergeList_.front() >= next_ && mergedExport_ && mergedExport_->destination) {
        VantoResult result;
        result.vantoID = request_.vantos[mergeList_.front()].source;
        result.exports = {*mergedExport_};
        if (callbacks_.onResult) callbacks_.onResult(mergeList_.front(), result);
    }
    if (onFinished_) onFinished_();
}

}  // namespace quorvane
