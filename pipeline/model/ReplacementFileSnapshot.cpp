/*
 * Captures a file's identity from stat data, so that two captures can be compared field by field.
 */
#include "ReplacementFileSnapshot.h"

#include <sys/stat.h>

namespace quorvane {

std::optional<ReplacementFileSnapshot> ReplacementFileSnapshot::take(const std::string& path) {
    struct stat st;
    // lstat reports a symbolic link itself, which the regular-file test then rejects.
    if (path.empty() || lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return fromStat(st);
}

ReplacementFileSnapshot ReplacementFileSnapshot::fromStat(const struct stat& st) {
    ReplacementFileSnapshot snapshot;
    snapshot.device = static_cast<uint64_t>(st.st_dev);
    snapshot.inode = static_cast<uint64_t>(st.st_ino);
    snapshot.bytes = static_cast<int64_t>(st.st_size);
    snapshot.isSingleLink = st.st_nlink == 1;
    snapshot.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
    // Nanoseconds tell apart two writes within the same second, where the file system records
    // them.
    snapshot.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    // The change time also moves when a program sets the modification time back.
    snapshot.changed = static_cast<int64_t>(st.st_ctim.tv_sec);
    snapshot.changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return snapshot;
}

}  // namespace quorvane
