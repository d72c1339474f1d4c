// Copying files: a copy-on-write clone (FICLONE) where the file system offers one,
// a byte copy otherwise. The copy is always created exclusively.
#ifndef QUORVANE_FILE_COPY_H
#define QUORVANE_FILE_COPY_H

#include <string>

namespace quorvane {

// Creates `to` (O_EXCL, the source's permission bits) and fills it with the bytes of
// `from`: cloned when allowClone and the file system can, copied otherwise. Returns
// 0 or an errno; EEXIST when `to` exists. On failure a partly written `to` is removed.
int copyFileExclusive(const std::string& from, const std::string& to, bool allowClone = true);

// Clone first, then copy: copyFileExclusive with cloning allowed.
inline int cloneOrCopyFile(const std::string& from, const std::string& to) {
    return copyFileExclusive(from, to, true);
}

}  // namespace quorvane

#endif
