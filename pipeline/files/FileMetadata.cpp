#include "FileMetadata.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "FileError.h"
#include "FileDescriptor.h"

namespace quorvane {

namespace {

// The errno of the call that just failed, EIO when it left none.
int lastError() {
    return errno != 0 ? errno : EIO;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Attributes whose loss would change what the file is or who may read it.
bool mustCopy(std::string_view name) {
    return startsWith(name, "user.") || name == "system.posix_acl_access" ||
           name == "system.posix_acl_default";
}

// The names of the extended attributes of path (a symbolic link itself, not its
// target); empty where the file system has none.
std::vector<std::string> attributeNames(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        errno = 0;
        ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            throw FileError::posix(lastError(), path);
        }
        if (size == 0) return {};
        if (static_cast<size_t>(size) > kMaxAttributeNamesBytes) throw FileError::posix(E2BIG, path);
        std::vector<char> buffer(static_cast<size_t>(size));
        errno = 0;
        ssize_t got = llistxattr(path.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // the list grew in between
            throw FileError::posix(lastError(), path);
        }
        std::vector<std::string> names;
        size_t start = 0;
        for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
            if (buffer[i] != '\0') continue;
            if (i > start) names.emplace_back(buffer.data() + start, i - start);
            start = i + 1;
        }
        return names;
    }
    throw FileError::posix(ERANGE, path);
}

// The value of one attribute; nothing when it went away in the meantime.
std::optional<std::vector<char>> attributeValue(const std::string& path, const std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        errno = 0;
        ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) return std::nullopt;
            throw FileError::posix(lastError(), path);
        }
        if (static_cast<size_t>(size) > kMaxAttributeValueBytes) throw FileError::posix(E2BIG, path);
        std::vector<char> value(static_cast<size_t>(size));
        if (size == 0) return value;
        errno = 0;
        ssize_t got = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            if (errno == ENODATA) return std::nullopt;
            throw FileError::posix(lastError(), path);
        }
        value.resize(static_cast<size_t>(got));
        return value;
    }
    throw FileError::posix(ERANGE, path);
}

void copyAttributes(const std::string& from, int to, const std::string& toPath) {
    for (const std::string& name : attributeNames(from)) {
        std::optional<std::vector<char>> value;
        try {
            value = attributeValue(from, name);
        } catch (const FileError&) {
            if (mustCopy(name)) throw;
            continue;
        }
        if (!value) continue;
        errno = 0;
        if (fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0 && mustCopy(name))
            throw FileError::posix(lastError(), toPath);
    }
}

// The inode flags a user may set that say how the file is to be treated.
void copyInodeFlags(const std::string& from, int to) {
    FileDescriptor source(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) return;
    int flags = 0;
    if (ioctl(source.get(), FS_IOC_GETFLAGS, &flags) != 0) return;
    constexpr int kCarried = FS_NODUMP_FL | FS_NOATIME_FL;
    if ((flags & kCarried) == 0) return;
    int target = 0;
    if (ioctl(to, FS_IOC_GETFLAGS, &target) != 0) return;
    target |= flags & kCarried;
    ioctl(to, FS_IOC_SETFLAGS, &target);
}

}  // namespace

void copyFileMetadata(const std::string& from, const std::string& to) {
    struct stat source;
    errno = 0;
    if (lstat(from.c_str(), &source) != 0) throw FileError::posix(lastError(), from);
    errno = 0;
    FileDescriptor target(open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (target.get() < 0) throw FileError::posix(lastError(), to);
    struct stat current;
    errno = 0;
    if (fstat(target.get(), &current) != 0) throw FileError::posix(lastError(), to);
    if (!S_ISREG(current.st_mode)) throw FileError::posix(EINVAL, to);

    // Ownership first: changing it clears the set-ID bits and file capabilities,
    // which the later steps put back.
    if (current.st_uid != source.st_uid || current.st_gid != source.st_gid) {
        if (fchown(target.get(), source.st_uid, source.st_gid) != 0 && current.st_gid != source.st_gid)
            (void)fchown(target.get(), static_cast<uid_t>(-1), source.st_gid);
    }
    // Attributes before the permission bits: writing a "user." attribute needs
    // write permission, which the original's bits may not grant.
    copyAttributes(from, target.get(), to);
    copyInodeFlags(from, target.get());
    errno = 0;
    if (fchmod(target.get(), source.st_mode & 07777) != 0) throw FileError::posix(lastError(), to);
    // Times last: nothing after this changes them.
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    errno = 0;
    if (futimens(target.get(), times) != 0) throw FileError::posix(lastError(), to);
}

}  // namespace quorvane
