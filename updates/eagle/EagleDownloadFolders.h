// The private folders downloaded plug-in packages are written to: one per
// download, in the temporary folder, named "torvik-eagle-" and a new UUID, mode
// 0700. A folder stays after its download, because Eagle reads the package
// later; the next download removes the ones older than a day.
#ifndef QUORVANE_EAGLE_DOWNLOAD_FOLDERS_H
#define QUORVANE_EAGLE_DOWNLOAD_FOLDERS_H

#include <chrono>
#include <filesystem>

namespace quorvane {

struct EagleDownloadFolders {
    static constexpr const char* prefix = "torvik-eagle-";
    // Age (by the folder's modification time) past which a folder is removed.
    static constexpr std::chrono::seconds maximumAge{86400};

    // Creates a new folder; throws FileError.
    static std::filesystem::path create(const std::filesystem::path& temporaryFolder);

    // Removes the folders of this user named by the prefix and a UUID that are
    // older than maximumAge at `now`, with the files and links in them. Nothing is
    // followed: a link bearing such a name is left alone, a link inside a folder
    // is removed as a link, and a folder holding a sub-folder is left in place.
    // Returns how many folders went; errors are ignored.
    static int prune(const std::filesystem::path& temporaryFolder,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // True for prefix + a UUID in its 36-character text form.
    static bool isFolderName(const std::string& name);
};

}  // namespace quorvane

#endif
