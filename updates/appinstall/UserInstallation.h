// Where the running program is installed, as far as updating it goes.
//
// The program installs its own updates only when it runs from a per-user
// versions folder: its real path (/proc/self/exe, links resolved) is
// <data folder>/versions/<version>/bin/<program>, where <data folder> is
// $XDG_DATA_HOME/<bundle id>, <version> is the running version's label, and
// the versions folder belongs to this user, may be written by this user and by
// nobody else. Every other installation (a distribution package, a system
// prefix, the build tree) is updated from outside and gets the notify-only
// session, which writes nothing.
#ifndef QUORVANE_USER_INSTALLATION_H
#define QUORVANE_USER_INSTALLATION_H

#include <QString>

#include <filesystem>
#include <optional>

#include "BundleConfig.h"
#include "ReleaseVersion.h"

namespace quorvane {

struct UserInstallation {
    std::filesystem::path versions;  // the versions folder, links resolved
    ReleaseVersion running;          // the running version
    QString dataFolderName;          // the bundle identifier releases must carry

    // The installation of a program at `program` with configuration `bundle`,
    // when it is a per-user one.
    static std::optional<UserInstallation> detect(const std::filesystem::path& program,
                                                  const BundleConfig& bundle);
    // The running program's (BundleConfig::main()).
    static std::optional<UserInstallation> ofRunningProgram();

    // The program of the release `versionLabel` in this versions folder.
    std::filesystem::path program(const std::string& versionLabel) const;
};

}  // namespace quorvane

#endif
