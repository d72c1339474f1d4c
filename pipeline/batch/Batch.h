// One running batch: it merges the non-document images into one PDF when PDF is
// asked for, plans workers and memory, then admits one task per image while the
// limit, the memory reservations and (full power) the heat and free-memory gates
// allow, and reports every result through the callbacks in completion order.
// Workers left idle once nothing more can be admitted are lent to the engine
// calls of the images still running (ThreadLoan), which never changes an output.
//
// All planning, admission and result handling happens on the executor's thread;
// the merge, the preflight and every image run on threads of their own.
#ifndef QUORVANE_BATCH_H
#define QUORVANE_BATCH_H

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "BatchPlanning.h"
#include "BatchRequest.h"
#include "Executor.h"
#include "ThreadLending.h"

namespace quorvane {

inline constexpr const char* kMergedNote = "已加入合成 PDF";

class Batch : public std::enable_shared_from_this<Batch> {
  public:
    // Starts a batch; returns at once. The run begins on the executor; onFinished is
    // called there after every admitted image has delivered its result.
    static std::shared_ptr<Batch> run(BatchRequest request, BatchCallbacks callbacks, Executor& executor,
                                      BatchServices services, std::function<void()> onFinished);

    // Stop: no further image is admitted; running images finish and still report.
    // Safe from any thread.
    void cancel() { cancellation_.cancel(); }
    bool isCancelled() const { return cancellation_.isCancelled(); }

    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

  private:
    Batch(BatchRequest request, BatchCallbacks callbacks, Executor& executor, BatchServices services,
          std::function<void()> onFinished);

    void start();
    void mergeDone(std::optional<ExportResult> merged);
    void plan();
    void preflightDone(Preflight preflight);
    void admit();
    void resultArrived(size_t index, VantoResult result);
    void finish();
    // Lends the planned workers that no running image uses to the running images'
    // engine calls, once admission waits for nothing but results.
    void updateLending();
    // Runs work on a thread of its own; falls back to running it here when no
    // thread can be had.
    void detach(std::function<void()> work);

    BatchRequest request_;
    BatchCallbacks callbacks_;
    Executor& executor_;
    BatchServices services_;
    std::function<void()> onFinished_;
    CancellationToken cancellation_;

    std::set<size_t> documentIndices_;
    std::vector<size_t> mergeList_;
    std::optional<ExportResult> mergedExport_;
    WorkerPlan plan_;
    Preflight preflight_;
    size_t next_ = 0;
    int running_ = 0;
    uint64_t reserved_ = 0;
    // Threads of the running images (threadsForImage), and the loan of the rest.
    uint32_t busyThreads_ = 0;
    std::unique_ptr<ThreadLoan> loan_;
    bool finished_ = false;
};

}  // namespace quorvane

#endif
