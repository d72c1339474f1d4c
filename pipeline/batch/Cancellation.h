// A cancellation flag shared between the task that stops a batch and the work that
// looks at it. Copies share one flag; a default token is never cancelled.
#ifndef QUORVANE_CANCELLATION_H
#define QUORVANE_CANCELLATION_H

#include <atomic>
#include <memory>

namespace quorvane {

class CancellationToken {
  public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quorvane

#endif
