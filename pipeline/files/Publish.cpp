#include "Publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "ExclusiveRename.h"
#include "FileError.h"
#include "Paths.h"
#include "TransientFiles.h"
#include "Uuid.h"
#include "WorkFolder.h"

namespace quorvane {

std::string shortenedAtCharacter(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    size_t cut = maxBytes;
    // Back off continuation bytes (10xxxxxx) to the start of their character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::string candidateName(std::string_view base, std::string_view extension, int attempt, size_t limit) {
    std::string tail;
    if (attempt >= 2) tail += " (" + std::to_string(attempt) + ")";
    if (!extension.empty()) {
        tail += '.';
        tail += extension;
    }
    if (base.size() + tail.size() > limit && tail.size() < limit)
        return shortenedAtCharacter(base, limit - tail.size()) + tail;
    return std::string(base) + tail;
}

std::string fittedBase(std::string_view base, std::string_view suffix, std::string_view extension,
                       size_t limit) {
    const size_t reserved = suffix.size() + candidateName("", extension, kMaxNameAttempts, SIZE_MAX).size();
    if (reserved >= limit) return std::string(base) + std::string(suffix);
    return shortenedAtCharacter(base, limit - reserved) + std::string(suffix);
}

size_t fileNameLimit(const std::string& folder) {
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0 || static_cast<size_t>(limit) > kMaxFileNameBytes) return kMaxFileNameBytes;
    return static_cast<size_t>(limit);
}

namespace {

// Whether an output folder that is a symbolic link may be followed: the link is
// the user's or root's, and the folder holding it cannot be changed by others.
bool trustedLink(const std::string& link, const struct stat& linkStat) {
    const uid_t user = geteuid();
    if (linkStat.st_uid != user && linkStat.st_uid != 0) return false;
    struct stat holder;
    if (stat(parentPath(link).c_str(), &holder) != 0) return false;
    if (holder.st_uid != user && holder.st_uid != 0) return false;
    if ((holder.st_mode & S_IWOTH) != 0) return false;
    return (holder.st_mode & S_IWGRP) == 0 || holder.st_gid == getegid();
}

}  // namespace

void createDirectories(const std::string& folder) {
    std::string path = standardizedPath(folder);
    std::string current;
    for (const auto& component : pathComponents(path)) {
        current += "/" + component;
        if (mkdir(current.c_str(), 0777) == 0) continue;
        int e = errno;
        struct stat st;
        if (e == EEXIST && lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
            !trustedLink(current, st))
            throw FileError::untrustedLink(component);
        if (e == EEXIST && stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        throw FileError::posix(e == EEXIST ? ENOTDIR : e, current);
    }
}

void writeNewFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = -1;
    int created = TransientFiles::create(path, [&] {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd < 0 ? errno : 0;
    });
    if (created != 0) throw FileError::posix(created, path);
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
        TransientFiles::forget(path);
        throw FileError::posix(e, path);
    }
}

std::string publishOutput(const uint8_t* data, size_t size, const std::string& folder, std::string_view base,
                          std::string_view extension) {
    createDirectories(folder);
    std::string temp = appendPathComponent(folder, std::string(kHiddenOutputPrefix) + newUUIDString());
    try {
        writeNewFile(temp, data, size);
    } catch (const FileError& error) {
        // The hidden name means nothing to the user: name the output instead.
        if (error.kind() != FileError::Kind::posix) throw;
        const std::string output = candidateName(base, extension, 1, fileNameLimit(folder));
        throw FileError::posix(error.code(), appendPathComponent(folder, output));
    }
    // From here the hidden file exists: remove it on every way out. After a
    // successful rename nothing is left under that name.
    struct RemoveTemp {
        const std::string& path;
        ~RemoveTemp() {
            removeItemQuietly(path);
            TransientFiles::forget(path);
        }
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
    const size_t limit = fileNameLimit(folder);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        std::string candidate = appendPathComponent(folder, candidateName(base, extension, attempt, limit));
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
    throw FileError::fileExists(candidateName(base, extension, 1, limit));
}

}  // namespace quorvane
