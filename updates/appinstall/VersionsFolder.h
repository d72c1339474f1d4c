// The per-user versions folder, $XDG_DATA_HOME/<bundle id>/versions/: one
// folder per installed release named by its version label ("1.3.21"), and the
// symbolic link "current" whose relative target names the release that starts
// (~/.local/bin/quorvane and the desktop entry go through it).
//
// Every change is one rename, so that whenever the process is killed "current"
// names a complete release: a release is unpacked in a hidden staging folder
// and renamed into place (or exchanged with an older copy of the same version),
// the link is replaced by renaming a new link over it, and a release is removed
// by renaming it to a hidden name first. Hidden names begin with ".install-",
// ".remove-" or ".current-" followed by a UUID; what a killed process left
// under them is removed by the next installation. Each rename is followed by a
// sync of the folder.
//
// Installations take the exclusive lock on ".lock" for their whole run.
#ifndef QUORVANE_VERSIONS_FOLDER_H
#define QUORVANE_VERSIONS_FOLDER_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class VersionsFolder {
  public:
    static constexpr const char* folderName = "versions";
    static constexpr const char* currentLinkName = "current";
    static constexpr const char* lockFileName = ".lock";
    static constexpr const char* stagingPrefix = ".install-";
    static constexpr const char* removalPrefix = ".remove-";
    static constexpr const char* linkPrefix = ".current-";

    explicit VersionsFolder(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

    // The exclusive lock of an installation, released when it goes away (or the
    // process ends).
    class Lock {
      public:
        explicit Lock(int fd) : fd_(fd) {}
        ~Lock();
        Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        Lock& operator=(Lock&&) = delete;
        Lock(const Lock&) = delete;

      private:
        int fd_;
    };
    // The lock, or none when another process holds it. Throws AppInstallError
    // (filesystem) when the lock file cannot be opened.
    std::optional<Lock> tryLock() const;

    // The release "current" names: its target when that is a version label of
    // a folder here; none otherwise.
    std::optional<std::string> current() const;
    // The names of the release folders (version labels), in no order.
    std::vector<std::string> releases() const;

    // Removes what killed installations left under hidden names.
    void removeLeftovers() const;
    // A new staging folder (mode 0700) inside this folder.
    std::filesystem::path makeStagingFolder() const;

    // Renames `folder` (inside this folder) to `name`. When `name` exists the
    // two are exchanged in one step and true is returned: the old release is
    // then at `folder`.
    bool place(const std::filesystem::path& folder, const std::string& name) const;
    // Points "current" at `name` in one step.
    void switchCurrent(const std::string& name) const;
    // Removes the release `name`: renamed to a hidden name, then deleted.
    void remove(const std::string& name) const;

    // Throws AppInstallError (filesystem) when syncing the folder fails.
    void sync() const;

  private:
    std::filesystem::path path_;
};

}  // namespace quorvane

#endif
