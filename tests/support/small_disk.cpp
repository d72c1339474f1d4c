/*
 * Mounts a size-limited tmpfs for the life of the object and, where that is impossible, records
 * the reason instead of throwing.
 */
#include "small_disk.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qvtest {

SmallDisk::SmallDisk(const std::string& mountPoint, const std::string& size) : path_(mountPoint) {
    // The result is not checked because the folder may exist already.
    mkdir(path_.c_str(), 0700);
    if (geteuid() != 0) {
        reason_ = "not root: cannot mount a small tmpfs";
        return;
    }
    const std::string options = "size=" + size + ",mode=0700";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("mounting a small tmpfs was refused: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // Unmounting comes first because rmdir refuses a mount point that is in use.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    rmdir(path_.c_str());
}

std::vector<std::string> SmallDisk::names() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename());
    return out;
}

}  // namespace qvtest
