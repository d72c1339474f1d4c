// The executor of the program's main thread: work posted to it runs on the thread
// of the Qt application object, from its event loop, in posting order. The queue
// model hands it to the pipeline, which calls back through an Executor, and uses
// postToMainThread to come back from its own worker threads.
#ifndef QUORVANE_QT_MAIN_EXECUTOR_H
#define QUORVANE_QT_MAIN_EXECUTOR_H

#include <functional>

#include "Executor.h"

namespace quorvane {

// Queues work for the main thread's event loop. Safe from any thread. Work posted
// without an application object, or still queued when it is destroyed, is dropped.
void postToMainThread(std::function<void()> work);

// True when called on the thread of the application object.
bool isMainThread();

class QtMainExecutor : public Executor {
  public:
    // The one instance; it has no state of its own, so any thread may keep using it
    // for the life of the application object.
    static QtMainExecutor& shared();

    void post(std::function<void()> work) override { postToMainThread(std::move(work)); }
    bool isCurrent() const override { return isMainThread(); }
};

}  // namespace quorvane

#endif
