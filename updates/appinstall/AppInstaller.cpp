/*
 * Carries one release from an archive to the version that starts. Both public entries hand run() a
 * callable that yields an open archive descriptor, so everything after that is the same for a
 * download and a local file. run() hashes, unpacks and probes with the help of a staging folder,
 * then places the tree and switches "current", holding the folder lock from before the staging
 * until after the pruning. Failures leave as exceptions, and the destructors of run()'s locals do
 * the cleaning up.
 */
#include "AppInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "AppInstallError.h"
#include "BundleConfig.h"
#include "ProgramProbe.h"
#include "VersionsFolder.h"
#include "WorkFolder.h"

namespace quorvane {

namespace {

constexpr const char* kArchiveName = "archive";
constexpr const char* kTreeName = "tree";
constexpr mode_t kArchiveMode = 0600;
constexpr mode_t kTreeMode = 0700;
constexpr mode_t kReleaseMode = 0755;
// Where an unpacked release keeps its configuration.
constexpr const char* kConfigurationFolder = "share/quorvane";

// Removes the staging folder on every way out.
class Staging {
  public:
    // Keeps a reference, so the VersionsFolder must outlive this object; run() declares the folder
    // first for that reason.
    Staging(const VersionsFolder& folder, std::filesystem::path path)
        : folder_(folder), path_(std::move(path)) {}
    // Runs after success as well as during unwinding. A failed sync is swallowed because an
    // exception leaving a destructor would end the process.
    ~Staging() {
        removeItemQuietly(path_.string());
        try {
            folder_.sync();
        } catch (...) {
        }
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    const VersionsFolder& folder_;
    std::filesystem::path path_;
};

// Flushes a folder itself, so that the entries recorded in it last through a power loss. A plain
// file or a symbolic link as the last path component is an error here.
void syncPath(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen() || ::fsync(fd.get()) != 0) throw AppInstallError::posix(errno, "sync " + path.string());
}

// The unpacked configuration must be this application's, of this version.
void checkConfiguration(const std::filesystem::path& tree, const AppRelease& release,
                        const QString& dataFolderName) {
    const BundleConfig bundle = BundleConfig::load(tree / kConfigurationFolder);
    const auto text = bundle.shortVersionString();
    const auto version = text ? ReleaseVersion::parse(*text) : std::nullopt;
    // A missing or unparsable version leaves the optional empty and is refused just like a
    // different one. Parsed versions are compared, not their spelling.
    if (!version || !(*version == release.version))
        throw AppInstallError(AppInstallError::Kind::mismatch,
                              "the unpacked configuration does not name version " + release.version.label());
    if (bundle.dataFolderName() != dataFolderName)
        throw AppInstallError(AppInstallError::Kind::mismatch,
                              "the unpacked configuration names another application");
}

}  // namespace

AppInstaller::AppInstaller(std::filesystem::path versions, QString dataFolderName, ReleaseVersion running,
                           SafeArchiveExtractor::Limits limits)
    : versions_(std::move(versions)),
      dataFolderName_(std::move(dataFolderName)),
      running_(std::move(running)),
      limits_(limits) {}

std::filesystem::path AppInstaller::install(const AppRelease& release, const std::string& url,
                                            const HttpClient& client, const Observer& observer,
                                            const CancelToken& cancel) const {
    return run(
        release,
        [&](const std::filesystem::path& staging) {
            const std::filesystem::path file = staging / kArchiveName;
            // Opened for reading as well as writing, because run() later hashes and unpacks
            // through this same descriptor. O_EXCL makes an already existing file an error instead
            // of reusing it.
            FileDescriptor archive(
                ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kArchiveMode));
            if (!archive.isOpen()) throw AppInstallError::posix(errno, "create " + file.string());
            if (observer.phase) observer.phase(Phase::downloading);
            ArchiveDownload::fetch(client, url, release.length, release.sha256, archive.get(),
                                   observer.progress, cancel);
            if (observer.step) observer.step("downloaded");
            return archive;
        },
        observer, cancel);
}

std::filesystem::path AppInstaller::installArchive(const AppRelease& release,
                                                   const std::filesystem::path& archive,
                                                   const Observer& observer,
                                                   const CancelToken& cancel) const {
    return run(
        release,
        [&](const std::filesystem::path&) {
            // The caller's file is read where it lies and no copy goes into the staging folder, so
            // the staging argument stays unused.
            FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file.isOpen()) throw AppInstallError::posix(errno, "open " + archive.string());
            return file;
        },
        observer, cancel);
}

std::filesystem::path AppInstaller::run(const AppRelease& release, const Obtain& obtain,
                                        const Observer& observer, const CancelToken& cancel) const {
    // An observer may leave its callbacks unset, and calling an empty std::function throws, hence
    // the test here and in phase below.
    auto step = [&](const char* name) {
        if (observer.step) observer.step(name);
    };
    auto phase = [&](Phase p) {
        if (observer.phase) observer.phase(p);
    };
    // An equal version is refused too: with 1.3.21 running, 1.3.21 and 1.3.20 both stop here,
    // before the versions folder is touched.
    if (!(release.version > running_))
        throw AppInstallError(AppInstallError::Kind::notNewer,
                              release.version.label() + " is not newer than " + running_.label());

    const VersionsFolder folder(versions_);
    // Locals are destroyed in reverse order, so the archive is closed first, then the staging
    // folder is removed, and only then is the lock released. Declaring the lock after the staging
    // folder would let another installation start while this one is still cleaning up.
    const auto lock = folder.tryLock();
    if (!lock) throw AppInstallError(AppInstallError::Kind::busy, "another installation holds the lock");
    folder.removeLeftovers();
    step("cleaned");

    const Staging staging(folder, folder.makeStagingFolder());
    step("staged");
    cancel.throwIfCancelled();

    // The archive is checked in full before anything of it is unpacked; what is
    // unpacked is read from the same open file.
    FileDescriptor archive = obtain(staging.path());
    phase(Phase::verifying);
    std::int64_t length = 0;
    // The left operand runs first and fills length, so the comparison on the right sees the
    // measured size. A download is hashed a second time here, this time from what the file really
    // holds.
    if (ArchiveDownload::digestOf(archive.get(), length) != release.sha256 || length != release.length)
        throw AppInstallError(AppInstallError::Kind::verification, "the archive is not the signed one");
    step("verified");
    cancel.throwIfCancelled();

    phase(Phase::unpacking);
    const std::filesystem::path tree = staging.path() / kTreeName;
    // The tree stays closed to other users while it is being filled and probed; the mode for
    // general reading comes just before it is placed.
    if (::mkdir(tree.c_str(), kTreeMode) != 0) throw AppInstallError::posix(errno, "make " + tree.string());
    SafeArchiveExtractor::extract(
        archive.get(), length, tree, limits_, [&](std::size_t) { step("unpacked an entry"); }, cancel);
    archive.close();
    checkConfiguration(tree, release, dataFolderName_);
    cancel.throwIfCancelled();

    phase(Phase::probing);
    if (!ProgramProbe::passes(tree, staging.path()))
        throw AppInstallError(AppInstallError::Kind::probe,
                              "the unpacked program did not exit with status 2");
    step("probed");
    cancel.throwIfCancelled();

    // From here on the installation is not cancelled any more.
    phase(Phase::switching);
    // Unlike the mode given to mkdir, this one is not narrowed by the process umask. It is set
    // before the sync so that the flushed folder already carries it.
    if (::chmod(tree.c_str(), kReleaseMode) != 0)
        throw AppInstallError::posix(errno, "set mode " + tree.string());
    syncPath(tree);
    syncPath(staging.path());
    const std::string name = release.version.label();
    // Must be read before the switch, since afterwards "current" names the new release and the
    // previous one could no longer be spared below.
    const std::optional<std::string> previous = folder.current();
    // When a copy of the same version was already there, the two change places and the old copy
    // now lies at tree. It then goes away with the staging folder, unless the switch fails and a
    // second place() swaps it back.
    const bool exchanged = folder.place(tree, name);
    step("placed");
    try {
        folder.switchCurrent(name);
    } catch (...) {
        // "current" still names the previous release: take the new one back.
        try {
            if (exchanged)
                folder.place(tree, name);
            else
                folder.remove(name);
        } catch (...) {
        }
        // Passes on the failure of the switch itself; a failure while taking the release back was
        // swallowed so that it cannot replace this one.
        throw;
    }
    step("switched");

    for (const std::string& other : folder.releases()) {
        const auto version = ReleaseVersion::parse(other);
        // Say 1.3.21 was just installed, "current" named 1.3.20 before and 1.3.19 is running:
        // 1.3.18 is removed, those three stay, and so does a newer 1.3.22. An empty previous
        // equals no name, so it spares nothing.
        if (other == name || other == previous || other == running_.label() || !(*version < release.version))
            continue;
        try {
            folder.remove(other);
            step("pruned");
        } catch (...) {
            // An old release that stays is no failure of the installation.
        }
    }
    return versions_ / name;
}

}  // namespace quorvane
