// Installs a verified application release into the per-user versions folder
// (VersionsFolder) and makes it the one that starts.
//
// In this order, under the folder's lock, with nothing outside a new staging
// folder touched until the release is complete:
//   1. the release must be newer than the running version;
//   2. leftovers of killed installations are removed;
//   3. the archive is downloaded into the staging folder, capped at the signed
//      length, and its SHA-256 must be the signed one (nothing is unpacked
//      before);
//   4. it is unpacked by SafeArchiveExtractor into the staging folder;
//   5. the unpacked configuration must name the release's version and this
//      application's bundle identifier;
//   6. the unpacked program must pass ProgramProbe;
//   7. the release folder is synced and renamed into place (exchanged with an
//      older copy of the same version), then "current" is switched to it;
//   8. releases older than the new one are removed, except the one "current"
//      named before and the running one.
// Any failure before step 7 leaves the versions folder and "current" as they
// were and removes the staging folder. A process killed at any point leaves
// "current" naming a complete release.
//
// Blocks for the whole installation: run it off the main thread.
#ifndef QUORVANE_APP_INSTALLER_H
#define QUORVANE_APP_INSTALLER_H

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

#include "AppRelease.h"
#include "ArchiveDownload.h"
#include "CancelToken.h"
#include "FileDescriptor.h"
#include "HttpClient.h"
#include "ReleaseVersion.h"
#include "SafeArchiveExtractor.h"

namespace quorvane {

class AppInstaller {
  public:
    enum class Phase { downloading, verifying, unpacking, probing, switching };

    // Everything is called on the installing thread.
    struct Observer {
        std::function<void(Phase)> phase;
        ArchiveDownload::Progress progress;
        // After each step that changed the disk, each unpacked entry included.
        std::function<void(const char* step)> step;
    };

    // versions: the versions folder; dataFolderName: the bundle identifier the
    // release must carry (BundleConfig::dataFolderName); running: the running
    // version.
    AppInstaller(std::filesystem::path versions, QString dataFolderName, ReleaseVersion running,
                 SafeArchiveExtractor::Limits limits = {});

    // Downloads the release's archive from url (the feed's address, or the one
    // the updater chose) and installs it. Gives the new release folder. Throws
    // AppInstallError, TransferError for a failed transfer, CancelledError.
    std::filesystem::path install(const AppRelease& release, const std::string& url, const HttpClient& client,
                                  const Observer& observer, const CancelToken& cancel = CancelToken()) const;

    // The same with an archive file at hand instead of a download (its length
    // and SHA-256 are checked the same way).
    std::filesystem::path installArchive(const AppRelease& release, const std::filesystem::path& archive,
                                         const Observer& observer,
                                         const CancelToken& cancel = CancelToken()) const;

  private:
    using Obtain = std::function<FileDescriptor(const std::filesystem::path& staging)>;
    std::filesystem::path run(const AppRelease& release, const Obtain& obtain, const Observer& observer,
                              const CancelToken& cancel) const;

    std::filesystem::path versions_;
    QString dataFolderName_;
    ReleaseVersion running_;
    SafeArchiveExtractor::Limits limits_;
};

}  // namespace quorvane

#endif
