/*
 * Looks at the program file without following a link, runs it in a throwaway work folder and
 * compares its exit status with the expected one.
 */
#include "ProgramProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "WorkFolder.h"

namespace quorvane {

bool ProgramProbe::passes(const std::filesystem::path& versionFolder,
                          const std::filesystem::path& workParent) {
    const std::filesystem::path program = versionFolder / programPath;
    struct stat st {};
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
        return false;
    auto work = WorkFolder::make(workParent.string(), ".probe-");
    if (!work) return false;
    // Differs from usageStatus, so a run that leaves it unset counts as failed.
    int status = -1;
    runChild(program.string(), {"--compress"}, work->path(), timeoutSeconds, false, CancellationToken(), {},
             &status);
    return status == usageStatus;
}

}  // namespace quorvane
