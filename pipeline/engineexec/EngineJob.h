// The process-wide state of engine executables: which optional capabilities each
// one has (asked once through a probe and remembered for the life of the
// process), and which ones failed a job. One lock guards both; it is never held
// while a child process runs.
//
// Probe: the executable is run with the capability's flag as its only argument,
// in the process's temporary folder, for at most kCapabilityProbeSeconds; exit
// status 0 means supported, anything else (a hang included) not supported.
#ifndef QUORVANE_ENGINE_JOB_H
#define QUORVANE_ENGINE_JOB_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "EngineExecutable.h"
#include "WorkFolder.h"

namespace quorvane {

// Limits of the engine executable's runs.
inline constexpr double kEngineJobSeconds = 300.0;
inline constexpr double kCapabilityProbeSeconds = 3.0;
inline constexpr double kEngineSelfTestSeconds = 15.0;
// Prefix of a job's private folder in the temporary folder.
inline constexpr const char* kEngineJobFolderPrefix = "TorvikEngine-";
inline constexpr const char* kSelfTestFlag = "--self-test";

class EngineJob {
  public:
    enum class Capability {
        jpegSizeOrdering,  // "--jpeg-size-ordering": extreme quality with JPEG output
        psd,               // "--psd-composite-v1": PSD input
        largeRaster,       // "--large-raster-v1": a working-memory estimate of 768 MiB or more
    };

    static std::string_view rawValue(Capability capability);
    // Exact match of a raw value, or nothing.
    static std::optional<Capability> capability(std::string_view rawValue);

    // The cached answer (by the executable's path), or a probe (outside the lock,
    // run from the executable's descriptor when it is pinned) whose answer is then
    // cached. Two first probes of the same pair may run at once; the later answer
    // stays.
    static bool supports(Capability capability, const EngineExecutable& executable,
                         double probeSeconds = kCapabilityProbeSeconds);

    static void markFailed(const std::string& executable);
    // Also forgets the executable's capabilities (a repaired engine is asked again).
    static void clearFailure(const std::string& executable);
    static bool hasFailed(const std::string& executable);

    // Runs body with a new private folder "TorvikEngine-<UUID>" (0700) in the
    // temporary folder and removes the folder with everything in it afterwards,
    // whether body returns or throws. The creation error (FileError) is thrown.
    template <typename Body>
    static auto withJobDirectory(Body&& body) -> decltype(body(std::string())) {
        WorkFolder folder(temporaryDirectory(), kEngineJobFolderPrefix);
        return std::forward<Body>(body)(folder.path());
    }

    EngineJob() = delete;
};

}  // namespace quorvane

#endif
