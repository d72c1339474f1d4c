// Renaming a file without ever replacing one: renameat2 with RENAME_NOREPLACE, and
// where the file system refuses that flag, a hard link to the new name (which
// fails when the name is taken) followed by removing the old name.
#ifndef QUORVANE_EXCLUSIVE_RENAME_H
#define QUORVANE_EXCLUSIVE_RENAME_H

#include <string>

namespace quorvane {

// 0 on success; EEXIST when `to` exists (nothing changed); EOPNOTSUPP when the
// file system can do neither an exclusive rename nor a hard link; EINVAL when a
// path is empty or holds a NUL byte; otherwise the errno of the failed call.
int renameExclusive(const std::string& from, const std::string& to);

// The fallback step on its own: link(from, to), then unlink(from). Same results as
// renameExclusive; a refused link (EPERM, EOPNOTSUPP, EXDEV aside) is EOPNOTSUPP.
int renameByLink(const std::string& from, const std::string& to);

// The last resort for a file system without exclusive rename and without hard
// links: create `to` exclusively (O_EXCL), copy the bytes, then remove `from`.
// EEXIST when `to` exists; on any other failure the partly written `to` is removed
// again and `from` is left as it was.
int moveByExclusiveCopy(const std::string& from, const std::string& to);

}  // namespace quorvane

#endif
