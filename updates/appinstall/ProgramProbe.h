// Proves that an unpacked release loads: its program, run as
// "bin/quorvane --compress" without any input, must end with the command line's
// usage status 2 within 10 seconds. A program that cannot be loaded (a missing
// library, a broken binary, the wrong machine), crashes or hangs fails.
//
// The program runs through the one child-process runner: LANG and TMPDIR only,
// its streams on the null device, a private work folder, SIGKILL at the time-out.
#ifndef QUORVANE_PROGRAM_PROBE_H
#define QUORVANE_PROGRAM_PROBE_H

#include <filesystem>

namespace quorvane {

class ProgramProbe {
  public:
    static constexpr const char* programPath = "bin/quorvane";
    static constexpr double timeoutSeconds = 10;
    static constexpr int usageStatus = 2;

    // True when versionFolder/bin/quorvane is a regular executable file that
    // passes; its work folder is made (and removed again) in workParent.
    static bool passes(const std::filesystem::path& versionFolder, const std::filesystem::path& workParent);
};

}  // namespace quorvane

#endif
