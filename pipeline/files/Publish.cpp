#include "Publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ExclusiveRename.h"
#include "FileError.h"
#include "Paths.h"
#include "Uuid.h"
#include "WorkFolder.h"

namespace quorvane {

std::string candidateName(std::string_view base, std::string_view extension, int attempt) {
    std::string name(base);
    if (attempt >= 2) name += " (" + std::to_string(attempt) + ")";
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

void createDirectories(const std::string& folder) {
    std::string path = standardizedPath(folder);
    std::string current;
    for (const auto& component : pathComponents(path)) {
        current += "/" + component;
        if (mkdir(current.c_str(), 0777) == 0) continue;
        int e = errno;
        struct stat st;
        if (e == EEXIST && stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        throw FileError::posix(e == EEXIST ? ENOTDIR : e, current);
    }
}

void writeNewFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError::posix(errno, path);
    size_t done = 0;
    int e = 0;
    while (done < size) {
        ssize_t put = write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        unlink(path.c_str());
        throw FileError::posix(e, path);
    }
}

std::string publishOutput(const uint8_t* data, size_t size, const std::string& folder, std::string_view base,
                          std::string_view extension) {
    createDirectories(folder);
    std::string temp = appendPathComponent(folder, std::string(kHiddenOutputPrefix) + newUUIDString());
    writeNewFile(temp, data, size);
    // From here the hidden file exists: remove it on every way out. After a
    // successful rename nothing is left under that name.
    struct RemoveTemp {
        const std::string& path;
        ~RemoveTemp() { removeItemQuietly(path); }
    } removeTemp{temp};
    return moveIntoPlace(temp, folder, base, extension);
}

std::string moveIntoPlace(const std::string& file, const std::string& folder, std::string_view base,
                          std::string_view extension, const RenameFunction& rename) {
    // Whoever wrote the file (this process, the engine executable, the PDF
    // optimizer), its data reaches the disk before it gets its final name, so a
    // power loss never leaves an empty or partial output under that name.
    if (int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        std::string candidate = appendPathComponent(folder, candidateName(base, extension, attempt));
        int e = rename ? rename(file, candidate) : renameExclusive(file, candidate);
        if (e == 0) return candidate;
        if (e == EEXIST) continue;
        if (e == EOPNOTSUPP) {
            int moved = moveOverReservation(file, candidate);
            if (moved == 0) return candidate;
            if (moved == EEXIST) continue;
            throw FileError::posix(moved, candidate);
        }
        throw FileError::posix(e, candidate);
    }
    throw FileError::fileExists(candidateName(base, extension, 1));
}

}  // namespace quorvane
