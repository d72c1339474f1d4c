/*
 * Keeps releases side by side in one folder, with a link naming the one in use. makeStagingFolder
 * gives a new release a private place, place moves the finished folder in under its name, and
 * switchCurrent points the link at it. These last two act by rename and then sync, so other
 * processes do not see a half-made change. Temporary names carry a prefix and a new UUID, by which
 * removeLeftovers finds what an interrupted run left. The other methods do not take the lock
 * themselves; that is up to the caller of tryLock.
 */
#include "VersionsFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "AppInstallError.h"
#include "ReleaseVersion.h"
#include "Uuid.h"
#include "WorkFolder.h"

namespace quorvane {

namespace {

constexpr mode_t kLockFileMode = 0600;
constexpr mode_t kStagingMode = 0700;
// The longest link target read back.
constexpr std::size_t kLinkTargetBytes = 256;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The name must be exactly the label of its version, so another spelling that parse may accept is
// no release.
bool isReleaseName(const std::string& name) {
    const auto version = ReleaseVersion::parse(name);
    return version && version->label() == name;
}

bool isRealFolder(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that cannot be opened gives an empty list, like an empty one. Names are gathered first,
// so callers can delete entries without disturbing the listing.
std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

}  // namespace

VersionsFolder::Lock::~Lock() {
    // Closing the descriptor releases the flock; the lock file itself stays.
    if (fd_ >= 0) ::close(fd_);
}

std::optional<VersionsFolder::Lock> VersionsFolder::tryLock() const {
    const std::filesystem::path file = path_ / lockFileName;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (fd < 0) throw AppInstallError::posix(errno, "open " + file.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may change errno.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return std::nullopt;
        throw AppInstallError::posix(code, "lock " + file.string());
    }
    return Lock(fd);
}

std::optional<std::string> VersionsFolder::current() const {
    char buffer[kLinkTargetBytes];
    const std::filesystem::path link = path_ / currentLinkName;
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without notice, so a full buffer of 256 bytes may be incomplete
    // and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    const std::string target(buffer, static_cast<std::size_t>(length));
    if (!isReleaseName(target) || !isRealFolder(path_ / target)) return std::nullopt;
    return target;
}

std::vector<std::string> VersionsFolder::releases() const {
    std::vector<std::string> found;
    for (const std::string& name : entryNames(path_))
        if (isReleaseName(name) && isRealFolder(path_ / name)) found.push_back(name);
    return found;
}

void VersionsFolder::removeLeftovers() const {
    bool removed = false;
    for (const std::string& name : entryNames(path_)) {
        if (startsWith(name, stagingPrefix) || startsWith(name, removalPrefix) ||
            startsWith(name, linkPrefix)) {
            removeItemQuietly((path_ / name).string());
            removed = true;
        }
    }
    if (removed) sync();
}

std::filesystem::path VersionsFolder::makeStagingFolder() const {
    const std::filesystem::path folder = path_ / (stagingPrefix + newUUIDString());
    if (::mkdir(folder.c_str(), kStagingMode) != 0)
        throw AppInstallError::posix(errno, "make " + folder.string());
    return folder;
}

bool VersionsFolder::place(const std::filesystem::path& folder, const std::string& name) const {
    const std::filesystem::path target = path_ / name;
    bool exchanged = false;
    // Takes the name if it is free. If a release already has it, the exchange swaps both folders
    // in one step, so the name is never missing; the old release then lies at `folder`, and the
    // result true tells the caller so.
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST) throw AppInstallError::posix(errno, "rename to " + target.string());
        if (!isRealFolder(target))
            throw AppInstallError(AppInstallError::Kind::filesystem, target.string() + " is no folder");
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
            throw AppInstallError::posix(errno, "exchange with " + target.string());
        exchanged = true;
    }
    sync();
    return exchanged;
}

void VersionsFolder::switchCurrent(const std::string& name) const {
    // symlink cannot replace an existing link, so the new one is made beside it and renamed over
    // it: readers find either the old or the new target.
    const std::filesystem::path link = path_ / (linkPrefix + newUUIDString());
    if (::symlink(name.c_str(), link.c_str()) != 0)
        throw AppInstallError::posix(errno, "link " + link.string());
    const std::filesystem::path current = path_ / currentLinkName;
    if (::rename(link.c_str(), current.c_str()) != 0) {
        const int code = errno;
        ::unlink(link.c_str());
        throw AppInstallError::posix(code, "rename over " + current.string());
    }
    sync();
}

void VersionsFolder::remove(const std::string& name) const {
    // Renaming first means a half-deleted tree never bears a release name. If the deletion is cut
    // short, removeLeftovers finds the rest by its prefix.
    const std::filesystem::path hidden = path_ / (removalPrefix + newUUIDString());
    if (::rename((path_ / name).c_str(), hidden.c_str()) != 0)
        throw AppInstallError::posix(errno, "rename " + (path_ / name).string());
    sync();
    removeItemQuietly(hidden.string());
}

// Makes new names and renames in the folder last through a crash.
void VersionsFolder::sync() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw AppInstallError::posix(errno, "open " + path_.string());
    const int status = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (status != 0) throw AppInstallError::posix(code, "sync " + path_.string());
}

}  // namespace quorvane
