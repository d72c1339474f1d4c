// Reading files that come from outside this program (the engine's answer and
// outputs, engine packages, strategy and state files) with a byte limit.
//
// Only a regular file is read: the path must name one when looked at with lstat,
// it is opened without following a symbolic link and without blocking (a FIFO
// never hangs the reader), and the opened file must still be that same regular
// file. Anything else is the corrupt-file error, as is a file longer than the
// limit.
#ifndef QUORVANE_CAPPED_FILE_H
#define QUORVANE_CAPPED_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// The bytes of the regular file at path, at most maxBytes of them. Throws
// FileError: posix with errno when the path cannot be looked at, opened or read
// (a missing file is ENOENT); corruptFile when it is no regular file, was
// replaced between the look and the opening, or holds more than maxBytes bytes.
std::vector<uint8_t> readFileCapped(const std::string& path, size_t maxBytes);

// The size of the regular file at path as lstat sees it; throws corruptFile when
// the path names anything else (a link, a FIFO, a folder) or nothing.
int64_t regularFileSize(const std::string& path);

}  // namespace quorvane

#endif
