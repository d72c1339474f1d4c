// The batch runner of the gallery: it starts nothing and lets the gallery play
// the pipeline's part, so that a batch can be shown at any stage.
#ifndef QUORVANE_GALLERY_BATCH_RUNNER_H
#define QUORVANE_GALLERY_BATCH_RUNNER_H

#include <functional>
#include <memory>

#include "QueueServices.h"

namespace quorvane {

class GalleryBatchRunner : public BatchRunner {
  public:
    std::shared_ptr<RunningBatch> run(BatchRequest request, BatchCallbacks callbacks, Executor& executor,
                                      std::function<void()> onFinished) override;

    const BatchCallbacks& callbacks() const { return callbacks_; }
    const BatchRequest& request() const { return request_; }
    // The queue has handed a batch over.
    bool started() const { return static_cast<bool>(callbacks_.onResult); }
    // Ends the batch as the pipeline would once every image has reported.
    void finish();

  private:
    BatchRequest request_;
    BatchCallbacks callbacks_;
    std::function<void()> onFinished_;
};

}  // namespace quorvane

#endif
