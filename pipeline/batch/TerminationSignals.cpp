#include "TerminationSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ChildProcess.h"
#include "TransientFiles.h"

namespace quorvane {

sigset_t terminationSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void terminateBatch(FILE* out) {
    // Both keep their locks: nothing the batch does after this reaches the user.
    endAllChildProcesses(true);
    TransientFiles::removeAll(true);
    // The main thread may be in the middle of a line: never wait for it.
    if (out != nullptr && ftrylockfile(out) == 0) {
        fflush_unlocked(out);
        funlockfile(out);
    }
    _exit(kTerminatedStatus);
}

TerminationSignals::TerminationSignals(FILE* out) : out_(out) {
    const sigset_t set = terminationSignalSet();
    if (pthread_sigmask(SIG_BLOCK, &set, &previousMask_) != 0) return;
    restoreMask_ = true;
    signals_ = signalfd(-1, &set, SFD_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || stop_ < 0) return;
    try {
        waiter_ = std::thread([this] { wait(); });
    } catch (const std::system_error&) {
        // Without the thread the signals stay blocked: the batch runs to its end.
    }
}

TerminationSignals::~TerminationSignals() {
    if (waiter_.joinable()) {
        uint64_t one = 1;
        while (write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        waiter_.join();
    }
    if (signals_ >= 0) close(signals_);
    if (stop_ >= 0) close(stop_);
    if (restoreMask_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TerminationSignals::wait() {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
            signalfd_siginfo info;
            if (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) terminateBatch(out_);
        }
    }
}

}  // namespace quorvane
