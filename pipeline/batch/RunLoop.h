// A run loop of our own: an executor whose queued work runs on the thread that
// calls run(), one item at a time, in posting order, until stop() is called.
#ifndef QUORVANE_RUN_LOOP_H
#define QUORVANE_RUN_LOOP_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Executor.h"

namespace quorvane {

class RunLoop : public Executor {
  public:
    RunLoop();

    void post(std::function<void()> work) override;
    // The thread that created the loop, or the one inside run().
    bool isCurrent() const override;

    // Runs queued work until stop() is called; work posted before stop() and still
    // queued is run first. A thrown error in one item ends run() with that error.
    void run();
    // Makes run() return once the queue is empty. Safe from any thread.
    void stop();
    // Runs work already queued without waiting for more; returns how many ran.
    size_t runPending();

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread::id owner_;
};

}  // namespace quorvane

#endif
