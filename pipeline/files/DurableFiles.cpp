#include "DurableFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileError.h"
#include "Uuid.h"

namespace quorvane {

namespace {

[[noreturn]] void fail(int code, const std::filesystem::path& path) {
    throw FileError::posix(code, path.string());
}

// Closes on every way out; close() itself is checked where it matters.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release() {
        int value = fd;
        fd = -1;
        return value;
    }
};

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::filesystem::path& path) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

// After a rename the change has happened; a failed flush of the folder cannot undo
// it and is not reported as a failure of the operation.
static void syncFolderAfterRename(const std::filesystem::path& folder) noexcept {
    try {
        syncFolder(folder);
    } catch (const FileError&) {
    }
}

void writeNewFileDurably(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                         mode_t mode) {
    writeNewFileDurably(file, bytes.data(), bytes.size(), mode);
}

void writeNewFileDurably(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size,
                         mode_t mode) {
    // Created 0600 so that nobody runs or reads a half-written file; `mode` last.
    Descriptor out(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (out.fd < 0) fail(errno, file);
    writeAll(out.fd, data, size, file);
    if (::fsync(out.fd) != 0) fail(errno, file);
    if (::fchmod(out.fd, mode) != 0) fail(errno, file);
    if (::close(out.release()) != 0) fail(errno, file);
}

void createPrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) fail(errno, folder);
    // mkdir's mode passes through the umask; say 0700 exactly.
    if (::chmod(folder.c_str(), 0700) != 0) {
        const int e = errno;
        ::rmdir(folder.c_str());
        fail(e, folder);
    }
}

void createPrivateFolders(const std::filesystem::path& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) fail(ENOTDIR, folder);
        return;
    }
    if (errno != ENOENT) fail(errno, folder);
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) createPrivateFolders(parent);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Made by someone else in the meantime: use it as it is.
        if (errno == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
        fail(errno, folder);
    }
    if (::chmod(folder.c_str(), 0700) != 0) fail(errno, folder);
}

void syncFolder(const std::filesystem::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (dir.fd < 0) fail(errno, folder);
    if (::fsync(dir.fd) != 0 && errno != EINVAL) fail(errno, folder);
}

void replaceFileDurably(const std::filesystem::path& file, const std::string& temporaryPrefix,
                        const std::vector<std::uint8_t>& bytes, mode_t mode) {
    replaceFileDurably(file, temporaryPrefix, bytes.data(), bytes.size(), mode);
}

void replaceFileDurably(const std::filesystem::path& file, const std::string& temporaryPrefix,
                        const std::uint8_t* data, std::size_t size, mode_t mode) {
    const std::filesystem::path folder = file.parent_path();
    const std::filesystem::path temporary = folder / (temporaryPrefix + newUUIDString());
    try {
        writeNewFileDurably(temporary, data, size, mode);
        if (::rename(temporary.c_str(), file.c_str()) != 0) fail(errno, file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolderAfterRename(folder);
}

void moveFolderExclusively(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) fail(errno, to);
        // A file system without the flag: look, then move. The callers hold the
        // store's lock, so nobody else takes the name in between.
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0) fail(EEXIST, to);
        if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, to);
    }
    syncFolderAfterRename(to.parent_path());
    if (from.parent_path() != to.parent_path()) syncFolderAfterRename(from.parent_path());
}

}  // namespace quorvane
