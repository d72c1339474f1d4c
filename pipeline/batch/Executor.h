// Where the pipeline delivers what must run on the caller's main thread (batch
// results, progress). The command line and the tests drive a RunLoop; the windowed
// application gives an executor that posts to its own event loop.
#ifndef QUORVANE_EXECUTOR_H
#define QUORVANE_EXECUTOR_H

#include <functional>

namespace quorvane {

class Executor {
  public:
    virtual ~Executor() = default;
    // Queues work to run later on the executor's thread, in posting order. Safe to
    // call from any thread, also from work running on the executor.
    virtual void post(std::function<void()> work) = 0;
    // True when called on the executor's thread.
    virtual bool isCurrent() const = 0;
};

}  // namespace quorvane

#endif
