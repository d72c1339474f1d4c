// The one runner through which the pipeline starts child processes (the PDF
// optimizer, engine executables).
//
// A child gets a fresh environment of exactly two entries, LANG=zh_CN.UTF-8 and
// TMPDIR=<its working folder>, its three standard streams on /dev/null, and a
// process group of its own, so that a kill reaches whatever it started. The child
// is always reaped before the runner returns.
#ifndef QUORVANE_CHILD_PROCESS_H
#define QUORVANE_CHILD_PROCESS_H

#include <string>
#include <vector>

#include "Cancellation.h"

namespace quorvane {

// How often a cancellable wait looks at the stop flag.
inline constexpr int kCancellationPollMilliseconds = 200;

// Runs `executable` with `arguments` (argv[1...]; argv[0] is the executable path)
// in `workingFolder` and waits for it.
//
// Cancellable mode: waits without a time limit, looking at `cancellation` every
// kCancellationPollMilliseconds; once it is cancelled the child's process group
// gets SIGKILL, the child is reaped and the result is false. `timeoutSeconds` is
// not used in this mode.
// Timed mode: waits at most `timeoutSeconds`; past that the process group gets
// SIGKILL, the child is reaped and the result is false.
//
// True exactly when the child exited normally with status 0. A child that cannot
// be started gives false.
bool runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, double timeoutSeconds, bool cancellable,
                     const CancellationToken& cancellation = CancellationToken());

}  // namespace quorvane

#endif
