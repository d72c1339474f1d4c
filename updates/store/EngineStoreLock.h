// The exclusive lock of the engine store: flock(LOCK_EX | LOCK_NB) on
// "engine.lock" in the store's folder. Held from construction to destruction;
// closing the descriptor releases it. It never waits: a lock held by anyone else
// (another process, or another descriptor of this one) is refused at once.
#ifndef QUORVANE_ENGINE_STORE_LOCK_H
#define QUORVANE_ENGINE_STORE_LOCK_H

#include <filesystem>

namespace quorvane {

class EngineStoreLock {
  public:
    // Refuses (EngineError(storage)) a folder path that is not absolute, or that
    // is a link, is not the user's or is writable by group or others. Creates the
    // folder (0700, with the folders above it; FileError on failure),
    // opens or creates the lock file (0600, O_NOFOLLOW, close-on-exec) and takes
    // the lock. A lock file that cannot be opened, or a lock held elsewhere,
    // throws EngineError(storage).
    EngineStoreLock(const std::filesystem::path& folder, const char* lockFileName);
    ~EngineStoreLock();

    EngineStoreLock(const EngineStoreLock&) = delete;
    EngineStoreLock& operator=(const EngineStoreLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace quorvane

#endif
