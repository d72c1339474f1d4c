#include "OriginalSwap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileError.h"
#include "Paths.h"
#include "Publish.h"

namespace quorvane {

namespace {

int lastError() {
    return errno != 0 ? errno : EIO;
}

ReplacementFileSnapshot snapshotOf(const struct stat& st) { return ReplacementFileSnapshot::fromStat(st); }

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The displaced file is the checked original when nothing but its change time
// (which every rename moves) differs.
bool untouchedApartFromChangeTime(const struct stat& before, const struct stat& after) {
    return S_ISREG(after.st_mode) && sameInode(before, after) && before.st_size == after.st_size &&
           before.st_nlink == after.st_nlink && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_mode == after.st_mode &&
           before.st_uid == after.st_uid && before.st_gid == after.st_gid;
}

bool exchangeUnsupported(int e) {
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

void flushFile(const std::string& path) {
    errno = 0;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw FileError::posix(lastError(), path);
    errno = 0;
    int e = fsync(fd) == 0 ? 0 : lastError();
    close(fd);
    if (e != 0) throw FileError::posix(e, path);
}

// Best effort: the renames have happened either way; this only hurries them to disk.
void flushFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves a file that must not be lost from the private folder to a free name next
// to the original; false when it has to stay where it is.
bool keepBeside(const std::string& file, const std::string& original) {
    std::string folder = parentPath(original);
    try {
        moveIntoPlace(file, folder, baseName(original), pathExtension(original));
    } catch (const FileError&) {
        return false;
    }
    flushFolder(folder);
    return true;
}

int plainRename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
}

}  // namespace

int exchangePaths(const std::string& a, const std::string& b) {
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
    return lastError();
}

SwapResult swapIntoPlace(const std::string& candidate, int64_t candidateBytes, const std::string& original,
                         const ReplacementFileSnapshot& expected, const SwapSteps& steps) {
    auto exchange = steps.exchange ? steps.exchange : exchangePaths;
    auto rename = steps.rename ? steps.rename : plainRename;

    flushFile(candidate);
    struct stat ours;
    errno = 0;
    if (lstat(candidate.c_str(), &ours) != 0) throw FileError::posix(lastError(), candidate);
    if (!S_ISREG(ours.st_mode) || static_cast<int64_t>(ours.st_size) != candidateBytes)
        throw FileError::posix(EINVAL, candidate);

    struct stat before;
    if (lstat(original.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
        !(snapshotOf(before) == expected))
        return {SwapOutcome::originalChanged, false};

    if (steps.beforeSwap) steps.beforeSwap();

    const std::string folder = parentPath(original);
    int e = exchange(candidate, original);
    if (exchangeUnsupported(e)) {
        struct stat now;
        if (lstat(original.c_str(), &now) != 0 || !(snapshotOf(now) == expected))
            return {SwapOutcome::originalChanged, false};
        e = rename(candidate, original);
        if (e != 0) throw FileError::posix(e, original);
        flushFolder(folder);
        return {SwapOutcome::replaced, false};
    }
    if (e != 0) throw FileError::posix(e, original);

    // candidate's path now holds whatever stood at the original's path.
    struct stat displaced;
    if (lstat(candidate.c_str(), &displaced) != 0) {
        // Nothing to check or bring back (someone emptied the private folder): the
        // candidate stands at the path.
        flushFolder(folder);
        return {SwapOutcome::replaced, false};
    }
    if (untouchedApartFromChangeTime(before, displaced)) {
        flushFolder(folder);
        return {SwapOutcome::replaced, false};
    }

    // The original changed in the moment before the exchange: bring it back.
    struct stat atPath;
    bool candidateAtPath = lstat(original.c_str(), &atPath) == 0 && sameInode(atPath, ours);
    if (!candidateAtPath || exchange(candidate, original) != 0) {
        // Something else took the path meanwhile, or the exchange back failed:
        // the changed original must not go away with the private folder.
        return {SwapOutcome::originalChanged, !keepBeside(candidate, original)};
    }
    // Whatever came back from the path should be the candidate; anything else is kept.
    bool keepFolder = false;
    struct stat back;
    if (lstat(candidate.c_str(), &back) == 0 && !sameInode(back, ours))
        keepFolder = !keepBeside(candidate, original);
    flushFolder(folder);
    return {SwapOutcome::originalChanged, keepFolder};
}

}  // namespace quorvane
