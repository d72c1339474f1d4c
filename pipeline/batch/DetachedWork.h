// Work that runs on a thread of its own and that the process can wait for before
// it exits: the batch's merge, preflight and images, imports, replacements of
// originals. A thread counts as running until its work has returned and every
// value it captured has been destroyed (a work folder held by the work is gone
// by then), so that waitForAll() means nothing is left writing beside the
// user's files.
#ifndef QUORVANE_DETACHED_WORK_H
#define QUORVANE_DETACHED_WORK_H

#include <functional>

namespace quorvane {

struct DetachedWork {
    // Runs work on a new thread; when no thread can be had, runs it here.
    static void start(std::function<void()> work);
    // Returns once every work started so far (and any it started in turn) has
    // ended. Safe from any thread but the workers'.
    static void waitForAll();
    // Works running now.
    static int running();
};

}  // namespace quorvane

#endif
