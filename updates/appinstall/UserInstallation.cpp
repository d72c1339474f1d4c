/*
 * Decides whether a program runs from a per-user versions folder by taking its resolved path apart
 * from the end. The folder names are matched first, then the versions folder is compared with the
 * expected one and its owner and mode are examined; a failed step yields nullopt.
 */
#include "UserInstallation.h"

#include <sys/stat.h>
#include <unistd.h>

#include "CurrentAppVersion.h"
#include "VersionsFolder.h"

namespace quorvane {

namespace {

constexpr const char* kProgramFolder = "bin";
constexpr const char* kProgramName = "quorvane";

}  // namespace

std::optional<UserInstallation> UserInstallation::detect(const std::filesystem::path& program,
                                                         const BundleConfig& bundle) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(program, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path bin = real.parent_path();
    const std::filesystem::path release = bin.parent_path();
    const std::filesystem::path versions = release.parent_path();
    if (bin.filename() != kProgramFolder) return std::nullopt;

    const auto running = ReleaseVersion::parse(currentAppVersion(bundle));
    if (!running || release.filename() != running->label()) return std::nullopt;

    // Resolved like the program's path, since the comparison would otherwise fail whenever the
    // data folder is reached through a link.
    const std::filesystem::path expected =
        std::filesystem::canonical(bundle.applicationDataFolder() / VersionsFolder::folderName, ec);
    if (ec || expected != versions) return std::nullopt;

    // access alone would also accept a folder that other users may write, hence the owner and mode
    // tests.
    struct stat st {};
    if (::lstat(versions.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ::access(versions.c_str(), W_OK) != 0)
        return std::nullopt;
    return UserInstallation{versions, *running, bundle.dataFolderName()};
}

std::optional<UserInstallation> UserInstallation::ofRunningProgram() {
    return detect("/proc/self/exe", BundleConfig::main());
}

std::filesystem::path UserInstallation::program(const std::string& versionLabel) const {
    return versions / versionLabel / kProgramFolder / kProgramName;
}

}  // namespace quorvane
