#include "ExclusiveRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileCopy.h"

namespace quorvane {

namespace {

bool representable(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

int renameByLink(const std::string& from, const std::string& to) {
    if (!representable(from) || !representable(to)) return EINVAL;
    if (link(from.c_str(), to.c_str()) != 0) {
        int e = errno;
        // File systems without hard links answer EPERM (vfat) or EOPNOTSUPP.
        if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS) return EOPNOTSUPP;
        return e;
    }
    // The file now has both names; the new one is published. A failure to drop the
    // old name leaves a second link behind but never loses or replaces anything.
    unlink(from.c_str());
    return 0;
}

int renameExclusive(const std::string& from, const std::string& to) {
    if (!representable(from) || !representable(to)) return EINVAL;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    // EINVAL: the file system does not know the flag; ENOSYS: the kernel lacks the call.
    if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) return renameByLink(from, to);
    return e;
}

int moveByExclusiveCopy(const std::string& from, const std::string& to) {
    if (!representable(from) || !representable(to)) return EINVAL;
    int e = copyFileExclusive(from, to, /*allowClone=*/false);
    if (e != 0) return e;
    if (unlink(from.c_str()) != 0) {
        // Keep the original name rather than two copies of unclear standing.
        e = errno;
        unlink(to.c_str());
        return e;
    }
    return 0;
}

}  // namespace quorvane
