#include "FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvane {

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports close's own failure (a late write error).
    int closeNow() {
        int result = close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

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
    Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st;
    if (fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return errno;
    int e = 0;
    if (!(allowClone && ioctl(out.get(), FICLONE, in.get()) == 0)) e = copyBytes(in.get(), out.get());
    if (e == 0) e = out.closeNow();
    if (e != 0) unlink(to.c_str());
    return e;
}

}  // namespace quorvane
