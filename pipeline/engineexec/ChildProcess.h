// The one runner of child processes (the engine executable, its probes and
// self-test, the PDF optimizer).
//
// Every child is started by one launcher thread that lives as long as the
// process, so that the child's parent-death signal (SIGKILL, which the kernel
// ties to the thread that started it) fires only when the process itself ends,
// however it ends. The child:
//   - gets SIGKILL when this process dies, even by SIGKILL;
//   - has an environment of exactly LANG=zh_CN.UTF-8 and TMPDIR=<working folder>;
//   - has standard input, output and error on /dev/null, every other descriptor
//     closed, an empty signal mask and every signal at its default action;
//   - leads a process group of its own, so that everything it starts can be
//     killed with it;
//   - runs under an address-space limit when the caller gives one.
// Waiting ends in one of two ways:
//   - timed: after timeoutSeconds the whole group gets SIGKILL;
//   - cancellable: the token is looked at every 200 milliseconds; once it is
//     cancelled the whole group gets SIGKILL. The time-out is not used.
// However the child ends, whatever is left of its group gets SIGKILL before the
// child is reaped, so nothing it started can go on writing into its working
// folder after the call returns; and the child is always reaped before return.
//
// A pinned EngineExecutable is run from its descriptor: the child keeps only that
// descriptor (close-on-exec) beside its standard streams and executes it with
// execveat(AT_EMPTY_PATH), which runs the open file itself, not whatever its path
// names by then; the exec then closes it like any other. (The program must be a
// binary: an interpreter would find its script's descriptor closed.)
#ifndef QUORVANE_CHILD_PROCESS_H
#define QUORVANE_CHILD_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "EngineExecutable.h"

namespace quorvane {

inline constexpr const char* kChildLanguage = "zh_CN.UTF-8";
// How often the cancellable mode looks at its token.
inline constexpr int kCancellationPollMilliseconds = 200;

// How a child's run ended.
enum class ChildOutcome {
    succeeded,   // a normal exit with status 0
    failed,      // another status, or ended by a signal
    timedOut,    // timed mode: killed at the time-out
    cancelled,   // cancellable mode: killed once the token was cancelled
    notStarted,  // it could not be started (nothing to run, no working folder, no more children)
};

struct ChildLimits {
    // RLIMIT_AS of the child in bytes; 0: the limit this process has.
    uint64_t addressSpaceBytes = 0;
};

// Runs the child and tells how it ended. arguments exclude the program name (the
// child sees the executable path as argv[0]). exitStatus, when given, receives
// the status of a child that exited normally (succeeded or failed), and -1
// otherwise: the program probes of application updates expect another status
// than 0.
ChildOutcome runChild(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                      const CancellationToken& cancellation = CancellationToken(),
                      const ChildLimits& limits = {}, int* exitStatus = nullptr);

// The same for an engine executable: from its descriptor when it is pinned, else
// by its path (which is argv[0] either way).
ChildOutcome runChild(const EngineExecutable& executable, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                      const CancellationToken& cancellation = CancellationToken(),
                      const ChildLimits& limits = {});

// True only when the child was started and exited normally with status 0; the
// reason of any other end is not reported further.
bool runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation = CancellationToken());

// The same for an engine executable (runChild of an EngineExecutable).
bool runChildProcess(const EngineExecutable& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation = CancellationToken());

// The same; runChildProcess forwards to it.
bool launchAndWait(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                   const CancellationToken& cancellation);

// Ends every child this process has started and not yet reaped, with its whole
// group (SIGKILL), and returns once each of them has ended; no child is started
// after it (runChild then answers notStarted). For a process that is about to
// exit. Safe from any thread. holdForExit: for a process that _exits next; the
// threads that waited on those children never learn of their end (they report
// no failure), and one that would start a child waits for good.
void endAllChildProcesses(bool holdForExit = false);

}  // namespace quorvane

#endif
