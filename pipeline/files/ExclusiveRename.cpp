#include "ExclusiveRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>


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

int moveOverReservation(const std::string& from, const std::string& to) {
    if (!representable(from) || !representable(to)) return EINVAL;
    struct stat source;
    if (lstat(from.c_str(), &source) != 0) return errno;
    if (!S_ISREG(source.st_mode)) return EINVAL;

    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    struct stat reserved;
    int e = fstat(fd, &reserved) == 0 ? 0 : errno;
    close(fd);
    if (e != 0) {
        unlink(to.c_str());
        return e;
    }
    // True while `to` is still the empty file made above.
    auto stillReserved = [&] {
        struct stat now;
        return lstat(to.c_str(), &now) == 0 && now.st_dev == reserved.st_dev && now.st_ino == reserved.st_ino;
    };
    // Someone removed the reservation and may have put a file of theirs there.
    if (!stillReserved()) return EEXIST;
    if (rename(from.c_str(), to.c_str()) != 0) {
        e = errno;
        if (stillReserved()) unlink(to.c_str());
        return e;
    }
    return 0;
}

}  // namespace quorvane
