// Eagle as an installed application: found by its desktop entry, started with a
// plug-in package.
//
// The entry is "tw.ogdesign.eagle.desktop" (the desktop-file id is Eagle's
// bundle identifier) in the "applications" folder of $XDG_DATA_HOME, then of
// each $XDG_DATA_DIRS folder in order; the first one present decides (an entry
// shadows those after it, as the desktop does). It counts when it is a regular
// file (links are followed: packaged entries are often links) of at most 64 KiB,
// parses, has Type "Application", is not Hidden and has an Exec value that
// DesktopExec accepts. On this system Eagle is usually absent: then nothing is
// found and everything that depends on Eagle stays quiet.
#ifndef QUORVANE_EAGLE_APPLICATION_H
#define QUORVANE_EAGLE_APPLICATION_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DesktopExec.h"
#include "EagleEnvironment.h"

namespace quorvane {

class EagleApplication {
  public:
    static constexpr const char* desktopFileName = "tw.ogdesign.eagle.desktop";
    // Largest desktop entry read.
    static constexpr std::size_t maximumEntryBytes = 65536;

    static std::optional<EagleApplication> locate(const EagleEnvironment& environment);

    const std::filesystem::path& entryPath() const { return entryPath_; }
    // The program and arguments that open `package` (see DesktopExec).
    std::vector<std::string> command(const std::filesystem::path& package) const {
        return exec_.arguments(package);
    }

    // Starts Eagle with the package, directly (no shell), detached from this
    // process. False when the program cannot be found or started.
    bool open(const std::filesystem::path& package) const;

  private:
    EagleApplication(std::filesystem::path entryPath, DesktopExec exec)
        : entryPath_(std::move(entryPath)), exec_(std::move(exec)) {}
    std::filesystem::path entryPath_;
    DesktopExec exec_;
};

}  // namespace quorvane

#endif
