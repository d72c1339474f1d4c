/*
 * Keeps what run receives and returns a batch that does nothing, leaving the gallery to fire the
 * stored callbacks and end the batch through finish.
 */
#include "GalleryBatchRunner.h"

namespace quorvane {

namespace {

class GalleryBatch : public RunningBatch {
  public:
    void cancel() override {}
};

}  // namespace

std::shared_ptr<RunningBatch> GalleryBatchRunner::run(BatchRequest request, BatchCallbacks callbacks,
                                                      Executor&, std::function<void()> onFinished) {
    request_ = std::move(request);
    callbacks_ = std::move(callbacks);
    onFinished_ = std::move(onFinished);
    return std::make_shared<GalleryBatch>();
}

void GalleryBatchRunner::finish() {
    // Moved out first, so that a run started inside the callback can store a new one.
    if (auto done = std::move(onFinished_)) done();
}

}  // namespace quorvane
