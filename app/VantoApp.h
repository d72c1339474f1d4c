// The windowed application: one instance per user session, its models, the
// main window with its menus, the settings and About windows, and the import
// delegate through which files arrive from outside.
//
// A launch first tries to become the session's instance (InstanceLock). When
// another process holds it, the launch forwards what its command line opens, with
// its activation token, over the instance socket, waits for the answer and ends
// with status 0 (1 when the instance cannot be reached); it never opens a window
// of its own. The instance listens on its socket before it builds its window;
// what arrives before the window first shows waits in the import delegate.
//
// Closing the main window quits the program (no icon remains from which a
// windowless process could be brought back). Quitting stops a running batch:
// no image is admitted any more, the children's process groups are ended, a
// replacement already swapping an original finishes, and the program waits for
// every piece of running work to end, so no hidden output or work folder stays
// beside the user's files. SIGINT and SIGTERM quit the same way (exit status 1).
#ifndef QUORVANE_VANTO_APP_H
#define QUORVANE_VANTO_APP_H

#include <functional>

namespace quorvane {

class VantoQueue;

struct VantoApp {
    // Runs the application on this thread; returns the process's exit status when
    // it ends.
    static int main(int argc, char** argv);

    // The settings window's reset ("初始化"): appearance system, tint off, tint
    // 0x9BAFCA, transparency 40; formats {png}; quality balanced; the default
    // output placement (which the queue ignores while it works).
    static void restoreDefaults(VantoQueue& queue);

    // The quit sequence above: stops the batch, ends the children's groups
    // (endChildren), turns the event loop until the queue is idle, then waits for
    // every worker thread to end.
    static void finishWork(VantoQueue& queue, const std::function<void()>& endChildren);
};

}  // namespace quorvane

#endif
