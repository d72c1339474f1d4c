// The one runner of child processes (the engine executable, its probes and
// self-test, the PDF optimizer).
//
// The child is started with posix_spawn:
//   - its environment is exactly LANG=zh_CN.UTF-8 and TMPDIR=<working folder>;
//   - standard input, output and error are /dev/null, every other descriptor is
//     closed, the signal mask is empty and every signal has its default action;
//   - it leads a process group of its own, so that everything it starts can be
//     killed with it.
// Waiting ends in one of two ways:
//   - timed: after timeoutSeconds the whole group gets SIGKILL;
//   - cancellable: the token is looked at every 200 milliseconds; once it is
//     cancelled the whole group gets SIGKILL. The time-out is not used.
// However the child ends, whatever is left of its group gets SIGKILL before the
// child is reaped, so nothing it started can go on writing into its working
// folder after the call returns; and the child is always reaped before return.
#ifndef QUORVANE_CHILD_PROCESS_H
#define QUORVANE_CHILD_PROCESS_H

#include <optional>
#include <string>
#include <vector>

#include "Cancellation.h"

namespace quorvane {

inline constexpr const char* kChildLanguage = "zh_CN.UTF-8";
// How often the cancellable mode looks at its token.
inline constexpr int kCancellationPollMilliseconds = 200;

// True only when the child was started and exited normally with status 0. A
// child that cannot be started, is killed, ends by a signal or with another
// status gives false; the reason is not reported further. arguments exclude the
// program name (the child sees the executable path as argv[0]).
bool runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation = CancellationToken());

// The child's exit status when it was started and exited normally (within the
// time-out, before a cancellation); none when it could not be started, was
// killed or ended by a signal. The program probes of application updates judge
// statuses other than 0.
std::optional<int> runChildProcessForStatus(const std::string& executable,
                                            const std::vector<std::string>& arguments,
                                            const std::string& workingFolder, double timeoutSeconds,
                                            bool cancellable,
                                            const CancellationToken& cancellation = CancellationToken());

// The same as runChildProcess; runChildProcess forwards to it.
bool launchAndWait(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                   const CancellationToken& cancellation);

}  // namespace quorvane

#endif
