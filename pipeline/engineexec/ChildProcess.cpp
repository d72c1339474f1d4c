#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "Paths.h"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

// The children started and not yet reaped. Their IDs stay theirs until they are
// reaped, which happens only after they leave this set, under its lock.
struct LiveChildren {
    std::mutex lock;
    std::set<pid_t> pids;
    bool closed = false;  // endAllChildProcesses has run: no more children
    pid_t owner = getpid();

    // In a process forked from this one (tests do that) the set is its parent's:
    // none of them are its children. Called under the lock.
    void forgetParentsChildren() {
        if (owner == getpid()) return;
        owner = getpid();
        pids.clear();
        closed = false;
    }
};

// Created on first use and kept for the life of the process.
LiveChildren& liveChildren() {
    static LiveChildren* shared = new LiveChildren;
    return *shared;
}

// Everything the child needs between clone and exec, prepared beforehand: the
// child shares this process's memory until it execs, so it only reads these and
// makes system calls.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* workingFolder;
    uint64_t addressSpaceBytes;
    pid_t parent;
    int error;  // written by the child when it cannot exec
    // A close-on-exec descriptor open on the program (a pinned EngineExecutable),
    // executed instead of `program`; -1: `program` by its path.
    int programDescriptor = -1;
};

[[noreturn]] void childFails(ChildSetup* setup) {
    setup->error = errno != 0 ? errno : EIO;
    _exit(127);
}

// The child's side, on a stack of its own, until exec.
__attribute__((no_sanitize("address"))) int childMain(void* argument) {
    auto* setup = static_cast<ChildSetup*>(argument);
    // Handlers are this process's code and ignored signals would be inherited:
    // every signal gets its default action (glibc's own and SIGKILL/SIGSTOP refuse).
    struct sigaction standard;
    std::memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(setup);
    // The parent may have died before the death signal was armed.
    if (getppid() != setup->parent) _exit(127);
    if (setpgid(0, 0) != 0) childFails(setup);
    if (setup->addressSpaceBytes != 0) {
        struct rlimit limit = {static_cast<rlim_t>(setup->addressSpaceBytes),
                               static_cast<rlim_t>(setup->addressSpaceBytes)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) childFails(setup);
    }
    const int input = open("/dev/null", O_RDONLY);
    const int output = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0) childFails(setup);
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) childFails(setup);
    // Every descriptor above the standard streams goes, but a pinned program's
    // own (close-on-exec: the exec closes it once it has loaded the file).
    const int kept = setup->programDescriptor;
    const bool closedAll =
        kept < 3 ? syscall(SYS_close_range, 3u, ~0u, 0u) == 0
                 : (kept == 3 || syscall(SYS_close_range, 3u, static_cast<unsigned>(kept - 1), 0u) == 0) &&
                       syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0u, 0u) == 0;
    if (!closedAll) {
        struct rlimit files;
        const rlim_t top =
            getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur : 65536;
        for (rlim_t fd = 3; fd < top; ++fd)
            if (static_cast<int>(fd) != kept) close(static_cast<int>(fd));
    }
    if (chdir(setup->workingFolder) != 0) childFails(setup);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (kept >= 0)
        syscall(SYS_execveat, kept, "", setup->argv, setup->envp, AT_EMPTY_PATH);
    else
        execve(setup->program, setup->argv, setup->envp);
    childFails(setup);
}

// Bytes of the stack the child runs on until it execs.
constexpr size_t kChildStackBytes = 64 * 1024;

// Starts the child on the calling thread: clone with the parent's memory shared
// and the parent halted until the child has exec'd or failed (what posix_spawn
// does), so that a large process never needs the memory of a copy of itself.
// The child's ID, or -1 with errno set.
pid_t startChild(ChildSetup& setup) {
    LiveChildren& live = liveChildren();
    std::lock_guard<std::mutex> guard(live.lock);
    live.forgetParentsChildren();
    if (live.closed) {
        errno = ECANCELED;
        return -1;
    }
    void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    setup.parent = getpid();
    setup.error = 0;
    // No signal handler of this process may run on the child's stack.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = clone(childMain, static_cast<char*>(stack) + kChildStackBytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    munmap(stack, kChildStackBytes);
    if (pid < 0) {
        errno = cloneError;
        return -1;
    }
    if (setup.error != 0) {
        // It never ran the program: reap it here.
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = setup.error;
        return -1;
    }
    live.pids.insert(pid);
    return pid;
}

// The one thread that starts children, kept for the life of the process: a
// child's parent-death signal belongs to the thread that started it.
class Launcher {
  public:
    static Launcher& shared() {
        static Launcher* launcher = new Launcher;
        return *launcher;
    }

    pid_t start(ChildSetup& setup) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (owner_ != getpid()) {
            // A process forked from this one has no launcher thread: it starts its own.
            owner_ = getpid();
            running_ = false;
            queue_.clear();
        }
        if (!running_ && !unavailable_) {
            try {
                std::thread([this] { serve(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
                unavailable_ = true;
            }
        }
        if (unavailable_) {
            // No thread to be had: the caller starts the child itself.
            lock.unlock();
            return startChild(setup);
        }
        Request request{&setup};
        queue_.push_back(&request);
        wake_.notify_one();
        done_.wait(lock, [&] { return request.done; });
        errno = request.error;
        return request.pid;
    }

  private:
    struct Request {
        ChildSetup* setup;
        pid_t pid = -1;
        int error = 0;
        bool done = false;
    };

    void serve() {
        // Signals sent to the process are for the threads that wait for them.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Request* request = queue_.front();
            queue_.pop_front();
            lock.unlock();
            errno = 0;
            request->pid = startChild(*request->setup);
            request->error = request->pid < 0 ? errno : 0;
            lock.lock();
            request->done = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Request*> queue_;
    bool running_ = false;
    bool unavailable_ = false;
    pid_t owner_ = getpid();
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

}  // namespace

namespace {

ChildOutcome runProgram(const std::string& executable, int programDescriptor,
                        const std::vector<std::string>& arguments, const std::string& workingFolder,
                        double timeoutSeconds, bool cancellable, const CancellationToken& cancellation,
                        const ChildLimits& limits, int* exitStatus) {
    if (exitStatus) *exitStatus = -1;
    // The working directory is changed before the program is loaded: a relative
    // path would be looked up from there.
    const std::string program = absolutePath(executable);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::string language = std::string("LANG=") + kChildLanguage;
    std::string temporary = "TMPDIR=" + workingFolder;
    char* envp[] = {language.data(), temporary.data(), nullptr};

    ChildSetup setup{program.c_str(),          argv.data(), envp, workingFolder.c_str(),
                     limits.addressSpaceBytes, 0,           0,    programDescriptor};
    const pid_t pid = Launcher::shared().start(setup);
    if (pid < 0) return ChildOutcome::notStarted;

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
    {
        LiveChildren& live = liveChildren();
        std::lock_guard<std::mutex> guard(live.lock);
        live.pids.erase(pid);
    }
    int status = reap(pid);
    if (!ended) return cancellable ? ChildOutcome::cancelled : ChildOutcome::timedOut;
    if (exitStatus && status != -1 && WIFEXITED(status)) *exitStatus = WEXITSTATUS(status);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::succeeded
                                                                         : ChildOutcome::failed;
}

}  // namespace

ChildOutcome runChild(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                      const CancellationToken& cancellation, const ChildLimits& limits, int* exitStatus) {
    return runProgram(executable, -1, arguments, workingFolder, timeoutSeconds, cancellable, cancellation,
                      limits, exitStatus);
}

ChildOutcome runChild(const EngineExecutable& executable, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                      const CancellationToken& cancellation, const ChildLimits& limits) {
    return runProgram(executable.path(), executable.descriptor(), arguments, workingFolder, timeoutSeconds,
                      cancellable, cancellation, limits, nullptr);
}

bool launchAndWait(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                   const CancellationToken& cancellation) {
    return runChild(executable, arguments, workingFolder, timeoutSeconds, cancellable, cancellation) ==
           ChildOutcome::succeeded;
}

bool runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation) {
    return launchAndWait(executable, arguments, workingFolder, timeoutSeconds, cancellable, cancellation);
}

bool runChildProcess(const EngineExecutable& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation) {
    return runChild(executable, arguments, workingFolder, timeoutSeconds, cancellable, cancellation) ==
           ChildOutcome::succeeded;
}

void endAllChildProcesses(bool holdForExit) {
    LiveChildren& live = liveChildren();
    std::unique_lock<std::mutex> guard(live.lock);
    // Held for good: the threads that waited on these children stay where they are.
    if (holdForExit) guard.release();
    live.forgetParentsChildren();
    live.closed = true;
    for (pid_t pid : live.pids) killGroup(pid);
    // None of them is reaped while the lock is held: each ID is still its child's.
    for (pid_t pid : live.pids) {
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
}

}  // namespace quorvane
