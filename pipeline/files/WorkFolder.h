// A private work folder: created with permissions 0700 under a fixed prefix and a
// new UUID, and removed with everything in it when the object goes away, on every
// way out of the operation that made it (return, failure or a thrown error).
#ifndef QUORVANE_WORK_FOLDER_H
#define QUORVANE_WORK_FOLDER_H

#include <optional>
#include <string>

namespace quorvane {

class WorkFolder {
  public:
    // Creates parent/prefix+UUID (parent must exist); throws FileError on failure.
    WorkFolder(const std::string& parent, const std::string& prefix);
    // The same without throwing: nothing when the folder cannot be created.
    static std::optional<WorkFolder> make(const std::string& parent, const std::string& prefix);
    ~WorkFolder();

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    WorkFolder() = default;
    void remove() noexcept;
    std::string path_;
};

// The user's temporary folder: $TMPDIR when it names an absolute path, else "/tmp".
std::string temporaryDirectory();

// Removes a file or a folder with its contents, never following symbolic links;
// errors are ignored.
void removeItemQuietly(const std::string& path) noexcept;

}  // namespace quorvane

#endif
