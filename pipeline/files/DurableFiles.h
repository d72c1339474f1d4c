// Writing files so that they survive a crash or a power loss: new files are
// created exclusively and flushed to the disk, a file is replaced in one rename
// whose folder is flushed too, and private folders are created 0700. The one
// way the engine store, the settings store and the history store write.
// Every descriptor is opened close-on-exec and without following a final
// symbolic link. Failures are thrown as FileError::posix with the path.
#ifndef QUORVANE_DURABLE_FILES_H
#define QUORVANE_DURABLE_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {

// Creates `folder` and every missing folder above it with mode exactly 0700;
// folders that exist stay as they are. A path that exists as anything but a
// folder fails with ENOTDIR.
void createPrivateFolders(const std::filesystem::path& folder);

// Creates one folder with mode exactly 0700; its parent must exist and the name
// must be free (EEXIST otherwise).
void createPrivateFolder(const std::filesystem::path& folder);

// Writes bytes to a new file (never replacing one), flushes it to the disk and
// gives it `mode` exactly, the mode being set only once every byte is written.
void writeNewFileDurably(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size,
                         mode_t mode);
void writeNewFileDurably(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                         mode_t mode);

// Replaces `file` with bytes as one step: a temporary file beside it, named
// temporaryPrefix + a new UUID, written and flushed, made `mode`, renamed over
// `file`, then the folder flushed. A reader sees the old or the new contents,
// never a mixture; on failure the temporary file is removed and `file` is
// unchanged. A symbolic link at `file` is replaced, not followed.
void replaceFileDurably(const std::filesystem::path& file, const std::string& temporaryPrefix,
                        const std::uint8_t* data, std::size_t size, mode_t mode = 0600);
void replaceFileDurably(const std::filesystem::path& file, const std::string& temporaryPrefix,
                        const std::vector<std::uint8_t>& bytes, mode_t mode = 0600);

// Flushes a folder's entries (names created, renamed or removed) to the disk.
void syncFolder(const std::filesystem::path& folder);

// Moves a folder to a name that must be free (EEXIST otherwise), never replacing
// anything there, and flushes the parent folder.
void moveFolderExclusively(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quorvane

#endif
