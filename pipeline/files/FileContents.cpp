/*
 * Reads a whole file into memory and looks up a file's size. Both follow symbolic links, but a
 * failed read throws a FileError with the errno, while a failed size lookup gives an empty
 * optional.
 */
#include "FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileError.h"

namespace quorvane {

std::vector<uint8_t> readFileContents(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError::posix(errno, path);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) throw FileError::posix(errno, path);
    if (S_ISDIR(st.st_mode)) throw FileError::posix(EISDIR, path);
    std::vector<uint8_t> bytes;
    // The size only guides the allocation. The loop reads until end of file, so a file that grows
    // or reports size 0 is still read to its end.
    if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::posix(errno, path);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::optional<int64_t> currentFileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace quorvane
