/*
 * Makes a uniquely named private folder for a download and clears away this user's old ones.
 * prune() opens the temporary folder once and works relative to that descriptor, so its checks and
 * removals concern the same folder even if the path is renamed meanwhile. isFolderName() is the
 * counterpart of the name create() builds; a change to one needs the same change in the other, or
 * old folders stop being recognised.
 */
#include "EagleDownloadFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "DurableFiles.h"
#include "Uuid.h"

namespace quorvane {

namespace {

// Owns the descriptor, so early returns close it; a negative value stands for a failed open. A
// copy would close the same number twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The names in the folder open at `fd` (the descriptor stays open).
std::vector<std::string> entryNames(int fd) {
    std::vector<std::string> names;
    // closedir() closes the descriptor given to fdopendir(), so a duplicate is handed over. Both
    // share one read position: a second listing of the same `fd` would start where this one ended.
    const int copy = ::dup(fd);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

bool removeFolder(int parent, const std::string& name, const struct stat& seen) {
    Descriptor folder{::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) return false;
    struct stat opened;
    // The name may have been given to another folder since prune() examined it; device and inode
    // must still match before anything is deleted.
    if (::fstat(folder.fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        return false;
    for (const std::string& entry : entryNames(folder.fd)) {
        struct stat st;
        // A sub-folder is skipped, which makes the final AT_REMOVEDIR fail on a non-empty folder
        // and the result false. The files beside it are gone by then.
        if (::fstatat(folder.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        ::unlinkat(folder.fd, entry.c_str(), 0);
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool EagleDownloadFolders::isFolderName(const std::string& name) {
    const std::size_t p = std::strlen(prefix);
    // The prefix has 13 characters, so a matching name has exactly 49; this also keeps the
    // indexing below in range.
    if (name.size() != p + 36 || name.compare(0, p, prefix) != 0) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[p + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

std::filesystem::path EagleDownloadFolders::create(const std::filesystem::path& temporaryFolder) {
    const std::filesystem::path folder = temporaryFolder / (std::string(prefix) + newUUIDString());
    createPrivateFolder(folder);
    return folder;
}

int EagleDownloadFolders::prune(const std::filesystem::path& temporaryFolder,
                                std::chrono::system_clock::time_point now) {
    Descriptor parent{::open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (parent.fd < 0) return 0;
    // With `now` at 1,000,000 seconds the cutoff is 913,600: a folder modified at 913,599 goes,
    // one modified at 913,600 stays.
    const auto cutoff = std::chrono::system_clock::to_time_t(now - maximumAge);
    int removed = 0;
    for (const std::string& name : entryNames(parent.fd)) {
        if (!isFolderName(name)) continue;
        struct stat st;
        if (::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime >= cutoff) continue;
        if (removeFolder(parent.fd, name, st)) ++removed;
    }
    return removed;
}

}  // namespace quorvane
