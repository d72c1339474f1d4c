/*
 * Takes the store's exclusive lock in the constructor and gives it back in the destructor. The
 * folder is checked, created if missing and checked again before the lock file is opened, and one
 * descriptor carries the lock throughout.
 */
#include "EngineStoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "EngineError.h"
#include "DurableFiles.h"

namespace quorvane {

EngineStoreLock::EngineStoreLock(const std::filesystem::path& folder, const char* lockFileName) {
    // Only into a folder of this user that nobody else may write to (a relative
    // path would depend on the working folder).
    if (!folder.is_absolute()) throw EngineError(EngineError::Kind::storage);
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        throw EngineError(EngineError::Kind::storage);
    createPrivateFolders(folder);
    // Owner and mode are tested only now, because the first check lets a missing folder pass.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw EngineError(EngineError::Kind::storage);
    const std::filesystem::path file = folder / lockFileName;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0) throw EngineError(EngineError::Kind::storage);
    int taken;
    do {
        taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (taken != 0) {
        ::close(fd_);
        fd_ = -1;
        throw EngineError(EngineError::Kind::storage);
    }
}

EngineStoreLock::~EngineStoreLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvane
