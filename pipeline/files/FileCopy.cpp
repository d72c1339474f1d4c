/*
 * Copies a regular file into a newly created one, by a FICLONE clone when allowed and otherwise by
 * a read and write loop. Failed system calls come back as errno values, and an error after the
 * target is created ends in its unlink.
 */
#include "FileCopy.h"
#include "FileDescriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvane {

namespace {

int copyBytes(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        ssize_t done = 0;
        while (done < got) {
            // write may take fewer bytes than asked: with 1000 read and 600 written, the next pass
            // starts at offset 600 with 400 left.
            ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

}  // namespace

int copyFileExclusive(const std::string& from, const std::string& to, bool allowClone) {
    if (from.empty() || to.empty()) return EINVAL;
    FileDescriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st;
    if (fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // An existing target fails here, before the unlink below can be reached, so that file is never
    // removed.
    FileDescriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return errno;
    int e = 0;
    if (!(allowClone && ioctl(out.get(), FICLONE, in.get()) == 0)) e = copyBytes(in.get(), out.get());
    if (e == 0 && !out.close()) e = errno != 0 ? errno : EIO;
    if (e != 0) unlink(to.c_str());
    return e;
}

}  // namespace quorvane
