/*
 * Wraps a file lock whose life is that of an open descriptor: acquire opens the file and keeps the
 * descriptor in the returned object, and closing it gives the lock up. isHeld asks through a
 * descriptor of its own. The file's content plays no part.
 */
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane {

namespace {

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 reaches to the end of the file however long it is, so an empty file can be
    // locked too.
    lock.l_len = 0;
    return lock;
}

int openLockFile(const std::filesystem::path& folder, bool create) {
    const auto path = folder / InstanceLock::kFileName;
    // A write lock needs a descriptor open for writing; O_NOFOLLOW makes the open fail if the
    // file's name is a symbolic link.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create) flags |= O_CREAT;
    return open(path.c_str(), flags, 0600);
}

}  // namespace

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder, Outcome* outcome,
                                                  std::string* error) {
    const int fd = openLockFile(folder, true);
    if (fd < 0) {
        if (error) *error = (folder / kFileName).string() + ": " + std::strerror(errno);
        *outcome = Outcome::Failed;
        return std::nullopt;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Saved first, because close may change errno.
        const int code = errno;
        close(fd);
        // Either code can report a lock held elsewhere.
        if (code == EAGAIN || code == EACCES) {
            *outcome = Outcome::Held;
        } else {
            if (error) *error = (folder / kFileName).string() + ": " + std::strerror(code);
            *outcome = Outcome::Failed;
        }
        return std::nullopt;
    }
    *outcome = Outcome::Acquired;
    return InstanceLock(fd);
}

bool InstanceLock::isHeld(const std::filesystem::path& folder) {
    const int fd = openLockFile(folder, false);
    // A file that does not exist or cannot be opened counts as not held.
    if (fd < 0) return false;
    struct flock lock = wholeFile(F_WRLCK);
    // F_OFD_GETLK only tests: it sets l_type to F_UNLCK if the lock could be taken, and otherwise
    // describes the one in the way.
    const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Gives up the lock this object held before taking over the other's.
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace quorvane
