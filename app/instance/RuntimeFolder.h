// The program's private folder for run-time files (the instance socket and its
// lock): a folder named after the application inside $XDG_RUNTIME_DIR, or, when
// that is unset or not an absolute path, "<name>-<uid>" in /tmp. It is created
// with mode 0700 and accepted only when it is a real folder (no symbolic link)
// owned by this user; group or other permission bits found on it are removed.
#ifndef QUORVANE_RUNTIME_FOLDER_H
#define QUORVANE_RUNTIME_FOLDER_H

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

struct RuntimeFolder {
    // The folder for `name` (a plain file name), ready for use; none when it
    // cannot be made safe, with the reason in *error.
    static std::optional<std::filesystem::path> prepare(const std::string& name,
                                                        std::string* error = nullptr);
    // Where prepare would put it, without touching the disk.
    static std::filesystem::path location(const std::string& name);
};

}  // namespace quorvane

#endif
