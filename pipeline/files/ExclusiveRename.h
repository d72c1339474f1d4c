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
// links. The free name is first reserved with an empty file created exclusively
// (O_EXCL), then the complete file is renamed over that reservation, so the name
// only ever shows nothing, the empty reservation or the whole file; no bytes are
// copied and a half-written file can never appear under `to`. EEXIST when `to`
// exists, or when the reservation was taken away before the rename (the name is
// then someone else's and left alone); EXDEV when `from` lies on another file
// system; on any failure the reservation is removed again and `from` is left as
// it was.
int moveOverReservation(const std::string& from, const std::string& to);

}  // namespace quorvane

#endif
