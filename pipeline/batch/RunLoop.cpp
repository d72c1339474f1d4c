/*
 * Passes work from posting threads to the one thread that drains the queue, through run() or
 * runPending(). One mutex guards the queue, the stop flag and the owner, and is released while an
 * item runs, so that an item may itself call post(), stop() or isCurrent().
 */
#include "RunLoop.h"

namespace quorvane {

RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {}

void RunLoop::post(std::function<void()> work) {
    // Notify under the lock: once the poster lets go, the loop may run the work,
    // finish and be destroyed, so the poster must not touch the loop after that.
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
    wake_.notify_one();
}

bool RunLoop::isCurrent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::this_thread::get_id() == owner_;
}

void RunLoop::run() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = std::this_thread::get_id();
        // Forgets a stop() made before this call.
        stopping_ = false;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stop() was called. Items posted while the last ones drain
            // still run first.
            if (queue_.empty()) {
                stopping_ = false;
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

void RunLoop::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

size_t RunLoop::runPending() {
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = std::this_thread::get_id();
        // Fixes the number at entry: with 3 items queued, one posted by the first waits for a
        // later call.
        count = queue_.size();
    }
    size_t ran = 0;
    for (; ran < count; ++ran) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // An item that itself drains the queue can leave fewer than count.
            if (queue_.empty()) break;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
    return ran;
}

}  // namespace quorvane
