/*
 * Closes an owned descriptor once; -1 marks an object that owns none.
 */
#include "FileDescriptor.h"

#include <unistd.h>

namespace quorvane {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileDescriptor::close() {
    const int fd = fd_;
    // Cleared first, so the destructor never retries a close that failed.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace quorvane
