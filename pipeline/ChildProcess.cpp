/*
 * Starts an executable with posix_spawn and waits for it in short steps, watching either a
 * cancellation token or a deadline. waitFor reaps a child that has ended; when the loop gives up
 * instead, killAndReap ends and reaps it. After either one the pid must not be used again, since
 * the system may give it to another process. The pidfd only lets a wait end early; everything
 * works without it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

namespace quorvane {

namespace {

// A descriptor that becomes readable when the process ends; -1 where the kernel
// has no pidfd (the wait then sleeps in short steps).
int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    // Also reached when the call fails, so callers must handle -1 on any kernel.
    return -1;
}

// Waits up to `milliseconds` for the process to end; true once it has ended and
// been reaped (its status in *status).
bool waitFor(pid_t pid, int pidfd, int milliseconds, int* status) {
    pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
        *status = -1;  // nothing left to wait for, and no exit status to trust
        return true;
    }
    if (pidfd >= 0) {
        struct pollfd p {
            pidfd, POLLIN, 0
        };
        poll(&p, 1, milliseconds);
    } else {
        // Nothing can wake this sleep, so a 200 ms request is cut to 20 ms and the caller's loop
        // comes round more often.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 20)));
    }
    done = waitpid(pid, status, WNOHANG);
    if (done < 0 && errno != EINTR) {
        *status = -1;
        return true;
    }
    // Still running (0) and an interrupted call both give false, and the caller tries again.
    return done == pid;
}

// Blocks until the child is gone, retrying when a signal interrupts the wait. Only the child
// itself is reaped here, not other members of its group.
void killAndReap(pid_t pid, int* status) {
    // The child leads its own group: the kill reaches what it started, too.
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation) {
    if (executable.empty() || workingFolder.empty()) return false;

    std::vector<std::string> argvStrings;
    argvStrings.push_back(executable);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argvStrings, which must not change or go away before the spawn.
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string lang = "LANG=zh_CN.UTF-8";
    std::string tmpdir = "TMPDIR=" + workingFolder;
    char* envp[] = {lang.data(), tmpdir.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    bool prepared = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
    // Ignored signals and the signal mask survive exec. Without this the child could start with
    // SIGPIPE ignored or signals blocked, as the calling thread has them.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    // Group 0 makes the child the leader of a group numbered like its pid, which kill(-pid) relies
    // on.
    prepared = prepared && posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setflags(
                   &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = -1;
    int spawned =
        prepared ? posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp) : -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0 || pid <= 0) return false;

    int pidfd = openProcessDescriptor(pid);
    // Closes the pidfd on every return below.
    struct CloseDescriptor {
        int fd;
        ~CloseDescriptor() {
            if (fd >= 0) close(fd);
        }
    } closeDescriptor{pidfd};

    int status = 0;
    if (cancellable) {
        for (;;) {
            // The wait comes before the look at the token: a child that ends within the step is
            // judged by its exit status, even if cancellation came meanwhile.
            if (waitFor(pid, pidfd, kCancellationPollMilliseconds, &status)) break;
            if (cancellation.isCancelled()) {
                killAndReap(pid, &status);
                return false;
            }
        }
    } else {
        // Zero, negative, infinite and NaN timeouts all become a deadline of now; infinity does
        // not mean waiting forever.
        auto limit =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0.0));
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // A last look without waiting, so that a child that has just ended is not reported
                // as timed out.
                if (waitFor(pid, pidfd, 0, &status)) break;
                killAndReap(pid, &status);
                return false;
            }
            // 450 ms left gives steps of at most 200, 200 and about 50 ms.
            int step = static_cast<int>(std::min<int64_t>(left.count(), kCancellationPollMilliseconds));
            if (waitFor(pid, pidfd, step, &status)) break;
        }
    }
    // The -1 that waitFor stores does not count as a normal exit, so it gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorvane
