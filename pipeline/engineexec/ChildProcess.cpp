#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

// The owner of the spawn attributes and file actions, released on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;

    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attributesReady) posix_spawnattr_destroy(&attributes);
    }

    // False when any step fails (the child is then not started).
    bool prepare(const std::string& workingFolder) {
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        actionsReady = true;
        if (posix_spawnattr_init(&attributes) != 0) return false;
        attributesReady = true;
        if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) != 0) return false;
        if (posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0) return false;
        if (posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0) return false;
        if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) return false;
        if (posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) != 0) return false;

        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        if (posix_spawnattr_setsigmask(&attributes, &none) != 0) return false;
        // Ignored signals (SIGPIPE in the command-line mode) would be inherited.
        if (posix_spawnattr_setsigdefault(&attributes, &all) != 0) return false;
        if (posix_spawnattr_setpgroup(&attributes, 0) != 0) return false;
        short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return posix_spawnattr_setflags(&attributes, flags) == 0;
    }
};

// Waits for a started child to end without reaping it, so that its process ID
// (and with it its process group ID) stays reserved until we reap it.
class ChildWatch {
  public:
    explicit ChildWatch(pid_t pid) : pid_(pid) {
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
    }
    ~ChildWatch() {
        if (pidfd_ >= 0) close(pidfd_);
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // True once the child has ended; waits at most `milliseconds`.
    bool waitForEnd(int milliseconds) {
        if (pidfd_ >= 0) {
            struct pollfd p = {pidfd_, POLLIN, 0};
            int ready = poll(&p, 1, milliseconds);
            if (ready > 0) return true;
            if (ready == 0 || errno == EINTR) return false;
            // poll itself failed: carry on without the descriptor.
            close(pidfd_);
            pidfd_ = -1;
        }
        auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (hasEnded()) return true;
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    bool hasEnded() const {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;  // nothing to wait for any more
        return info.si_pid == pid_;
    }

    pid_t pid_;
    int pidfd_ = -1;
};

// SIGKILL to the child's whole process group and to the child itself (in case it
// left its group). The child is not reaped yet, so both IDs are still ours.
void killGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// Reaps the child; its wait status, or -1 when it cannot be had.
int reap(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, 0);
        if (got == pid) return status;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

// Milliseconds for one poll: what is left until the deadline, capped to an int.
int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return path;
    return std::string(buffer) + "/" + path;
}

}  // namespace

std::optional<int> runChildProcessForStatus(const std::string& executable,
                                            const std::vector<std::string>& arguments,
                                            const std::string& workingFolder, double timeoutSeconds,
                                            bool cancellable, const CancellationToken& cancellation) {
    // The working directory is changed before the program is loaded: a relative
    // path would be looked up from there.
    const std::string program = absolutePath(executable);
    SpawnSetup setup;
    if (!setup.prepare(workingFolder)) return std::nullopt;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::string language = std::string("LANG=") + kChildLanguage;
    std::string temporary = "TMPDIR=" + workingFolder;
    char* envp[] = {language.data(), temporary.data(), nullptr};

    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp) != 0)
        return std::nullopt;

    bool ended = false;
    {
        ChildWatch watch(pid);
        if (cancellable) {
            while (!ended) {
                ended = watch.waitForEnd(kCancellationPollMilliseconds);
                if (!ended && cancellation.isCancelled()) break;
            }
        } else {
            double seconds = std::isnan(timeoutSeconds) || timeoutSeconds < 0 ? 0 : timeoutSeconds;
            auto deadline = seconds >= 1e9 ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(seconds));
            while (!ended) {
                ended = watch.waitForEnd(millisecondsUntil(deadline));
                if (!ended && Clock::now() >= deadline) break;
            }
        }
    }
    // Whatever the child started and left behind goes with it, whether the child
    // ended by itself or is being killed now.
    killGroup(pid);
    int status = reap(pid);
    if (!ended || status == -1 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool launchAndWait(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                   const CancellationToken& cancellation) {
    const std::optional<int> status = runChildProcessForStatus(executable, arguments, workingFolder,
                                                               timeoutSeconds, cancellable, cancellation);
    return status && *status == 0;
}

bool runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation) {
    return launchAndWait(executable, arguments, workingFolder, timeoutSeconds, cancellable, cancellation);
}

}  // namespace quorvane
