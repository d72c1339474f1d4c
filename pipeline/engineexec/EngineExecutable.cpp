/*
 * Keeps the open file behind a pinned executable: pinned opens the path and passes the descriptor
 * to adopt, which wraps it in a shared object that closes it.
 */
#include "EngineExecutable.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

struct EngineExecutable::Descriptor {
    int fd;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() { ::close(fd); }
    // A copy would close the same number twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

EngineExecutable EngineExecutable::adopt(std::string path, int descriptor) {
    EngineExecutable executable(std::move(path));
    if (descriptor < 0) return executable;
    int fd = descriptor;
    if (fd < kMinimumDescriptor) {
        fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, kMinimumDescriptor);
        ::close(descriptor);
        // The original is already closed, so a failed duplication leaves only the path.
        if (fd < 0) return executable;
    } else {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    executable.file_ = std::make_shared<const Descriptor>(fd);
    return executable;
}

EngineExecutable EngineExecutable::pinned() const {
    if (file_ || path_.empty()) return *this;
    // O_NONBLOCK keeps the open from hanging on a FIFO.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return *this;
    return adopt(path_, fd);
}

int EngineExecutable::descriptor() const {
    return file_ ? file_->fd : -1;
}

}  // namespace quorvane
