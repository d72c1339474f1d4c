// Carrying a file's metadata over to another file on the same volume before the
// second one takes the first one's place: ownership, extended attributes (with the
// access control lists they hold), inode flags, permission bits and times.
#ifndef QUORVANE_FILE_METADATA_H
#define QUORVANE_FILE_METADATA_H

#include <string>

namespace quorvane {

// Extended attributes read from one file are limited to this many bytes of names
// and this many bytes per value; a larger list or value is an error (E2BIG).
inline constexpr size_t kMaxAttributeNamesBytes = 1 << 20;
inline constexpr size_t kMaxAttributeValueBytes = 1 << 26;

// Copies the metadata of `from` (not following a symbolic link) onto the regular
// file `to`, in this order:
//   1. owner and group, only where they differ and the system allows the change
//      (a refused change is skipped, never an error);
//   2. every extended attribute: those of the "user." namespace and the access
//      control lists ("system.posix_acl_access", "system.posix_acl_default") must
//      be copied, a failure is an error; "security." and "trusted." attributes are
//      copied where the system allows it and skipped otherwise;
//   3. the inode flags "no dump" and "no access time", where the file system has them;
//   4. the permission bits, set-user-ID, set-group-ID and sticky bit included;
//   5. access and modification times with nanoseconds.
// Attributes the target has and the source lacks are left alone. Throws FileError
// (posix, with the failed call's errno, EIO when it left none) on failure; the
// target may then carry part of the metadata.
void copyFileMetadata(const std::string& from, const std::string& to);

}  // namespace quorvane

#endif
