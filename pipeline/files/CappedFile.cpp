/*
 * Sizes and reads regular files, throwing FileError for anything else. readFileCapped looks at the
 * path, opens it, checks that the descriptor is the very file it looked at, and only then reads;
 * the limit applies to the bytes received, not to a reported size.
 */
#include "CappedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "FileError.h"
#include "Paths.h"

namespace quorvane {

namespace {

// Closes on every way out, exceptions included. A copy would close the same descriptor twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);  // closing errors do not matter for a reader
    }
};

}  // namespace

// lstat does not follow a final link, so a link is refused as well.
int64_t regularFileSize(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw FileError::corruptFile(lastPathComponent(path));
    return static_cast<int64_t>(st.st_size);
}

std::vector<uint8_t> readFileCapped(const std::string& path, size_t maxBytes) {
    const std::string name = lastPathComponent(path);
    struct stat seen;
    if (lstat(path.c_str(), &seen) != 0) throw FileError::posix(errno, path);
    if (!S_ISREG(seen.st_mode)) throw FileError::corruptFile(name);

    // O_NONBLOCK keeps open from waiting for a writer if a FIFO has taken the file's place.
    Descriptor file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        int e = errno;
        // Replaced by a link since the look.
        if (e == ELOOP) throw FileError::corruptFile(name);
        throw FileError::posix(e, path);
    }
    struct stat opened;
    if (fstat(file.fd, &opened) != 0) throw FileError::posix(errno, path);
    if (!S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        throw FileError::corruptFile(name);

    // Read one byte more than allowed: getting it means the file is too long.
    std::vector<uint8_t> bytes;
    // SIZE_MAX + 1 would wrap to 0 and nothing would be read.
    const size_t wanted = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    bytes.resize(wanted < 65536 ? wanted : 65536);
    size_t have = 0;
    while (have < wanted) {
        // With maxBytes 100000 the buffer goes from 65536 to 100001 bytes.
        if (bytes.size() == have) bytes.resize(std::min(wanted, bytes.size() * 2));
        ssize_t got = read(file.fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::posix(errno, path);
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    if (have > maxBytes) throw FileError::corruptFile(name);
    bytes.resize(have);
    return bytes;
}

}  // namespace quorvane
