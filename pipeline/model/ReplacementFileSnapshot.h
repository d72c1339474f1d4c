// The identity of a regular file at one moment, taken with lstat (symbolic links are
// not followed). A file counts as unchanged only when a fresh snapshot equals the
// stored one in every field.
#ifndef QUORVANE_REPLACEMENT_FILE_SNAPSHOT_H
#define QUORVANE_REPLACEMENT_FILE_SNAPSHOT_H

#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace quorvane {

struct ReplacementFileSnapshot {
    // st_dev, kept whole: a narrower field would let files on different devices
    // with the same inode look alike.
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t bytes = 0;
    // The link count is exactly 1.
    bool isSingleLink = false;
    int64_t modified = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changed = 0;
    int64_t changedNanoseconds = 0;

    // Nothing when lstat fails or the path is not a regular file (a symbolic link,
    // a folder, anything else).
    static std::optional<ReplacementFileSnapshot> take(const std::string& path);
    // The identity held in stat data already read (any file type).
    static ReplacementFileSnapshot fromStat(const struct stat& st);

    bool operator==(const ReplacementFileSnapshot&) const = default;
};

}  // namespace quorvane

#endif
