// The lock that makes one process the instance of a user's session: an
// open-file-description lock on "instance.lock" in the runtime folder, held for
// the whole life of the instance. The kernel releases it when the process ends,
// however it ends, so a held lock always means a live instance (or one starting
// up) and a socket file found without it is stale. The descriptor is close-on-exec:
// no program the instance starts can keep the lock alive after it.
#ifndef QUORVANE_INSTANCE_LOCK_H
#define QUORVANE_INSTANCE_LOCK_H

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

class InstanceLock {
  public:
    static constexpr const char* kFileName = "instance.lock";

    enum class Outcome { Acquired, Held, Failed };

    // Takes the lock in `folder` without waiting. *outcome says why none came back:
    // another process holds it, or it could not be set up (reason in *error).
    static std::optional<InstanceLock> acquire(const std::filesystem::path& folder, Outcome* outcome,
                                               std::string* error = nullptr);
    // Whether some process holds the lock now; taking nothing itself.
    static bool isHeld(const std::filesystem::path& folder);

    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quorvane

#endif
