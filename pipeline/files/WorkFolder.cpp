/*
 * Creates uniquely named private folders and deletes them with their contents when the owning
 * object ends. An object owns at most one folder, and an empty path_ means it owns none; moves
 * hand the path over so that one object alone deletes it. Each folder also stays recorded with
 * TransientFiles until it is removed.
 */
#include "WorkFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "FileError.h"
#include "Paths.h"
#include "TransientFiles.h"
#include "Uuid.h"

namespace quorvane {

namespace {

// Made and recorded as transient at once, so a termination removes it too.
int createPrivateFolder(const std::string& path) {
    return TransientFiles::create(path, [&] {
        if (mkdir(path.c_str(), 0700) != 0) return errno;
        // mkdir's mode passes through the umask; say 0700 exactly.
        if (chmod(path.c_str(), 0700) != 0) {
            // rmdir may overwrite errno, so the chmod error is saved first. A failed creation is
            // not recorded, so the folder has to go here.
            int e = errno;
            rmdir(path.c_str());
            return e;
        }
        return 0;
    });
}

}  // namespace

WorkFolder::WorkFolder(const std::string& parent, const std::string& prefix) {
    std::string candidate = appendPathComponent(parent, prefix + newUUIDString());
    int e = createPrivateFolder(candidate);
    if (e != 0) throw FileError::posix(e, candidate);
    path_ = candidate;
}

std::optional<WorkFolder> WorkFolder::make(const std::string& parent, const std::string& prefix) {
    WorkFolder folder;
    std::string candidate = appendPathComponent(parent, prefix + newUUIDString());
    if (createPrivateFolder(candidate) != 0) return std::nullopt;
    folder.path_ = candidate;
    return folder;
}

WorkFolder::~WorkFolder() {
    remove();
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from string has unspecified contents; clearing it keeps the other object from
    // deleting the folder.
    other.path_.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far goes first; without the check above, a self-move would delete its
        // own folder.
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

// Deletes first and forgets second, so a termination in between still finds the path recorded.
void WorkFolder::remove() noexcept {
    if (path_.empty()) return;
    removeItemQuietly(path_);
    try {
        TransientFiles::forget(path_);
    } catch (...) {
        // Only a lock failure could get here; an entry left over is removed twice at worst.
    }
    path_.clear();
}

std::string temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') {
        std::string path = tmp;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    return "/tmp";
}

void removeItemQuietly(const std::string& path) noexcept {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace quorvane
