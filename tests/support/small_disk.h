// A small tmpfs mounted for one test, to run a program out of disk space.
// Mounting needs root and a kernel that lets this process mount; otherwise
// mounted() is false and reason() says why, and the test skips.
#ifndef QV_TEST_SMALL_DISK_H
#define QV_TEST_SMALL_DISK_H

#include <string>
#include <vector>

namespace qvtest {

class SmallDisk {
  public:
    // Mounts a tmpfs of `size` ("256k") on mountPoint, made when missing.
    SmallDisk(const std::string& mountPoint, const std::string& size);
    // Unmounts it (lazily, so that nothing left open keeps it) and removes the mount point.
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names of the entries at its top, in no particular order.
    std::vector<std::string> names() const;

  private:
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace qvtest

#endif
