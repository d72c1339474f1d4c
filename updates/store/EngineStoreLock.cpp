#include "EngineStoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "EngineError.h"
#include "DurableFiles.h"

namespace quorvane {

EngineStoreLock::EngineStoreLock(const std::filesystem::path& folder, const char* lockFileName) {
    createPrivateFolders(folder);
    const std::filesystem::path file = folder / lockFileName;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0) throw EngineError(EngineError::Kind::storage);
    int taken;
    do {
        taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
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
