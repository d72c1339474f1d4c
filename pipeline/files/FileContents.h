// Reading a whole file into memory.
#ifndef QUORVANE_FILE_CONTENTS_H
#define QUORVANE_FILE_CONTENTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The bytes of the file at path; throws FileError when it cannot be opened or read.
std::vector<uint8_t> readFileContents(const std::string& path);

// The current size of the file at path (following links); nothing on failure.
std::optional<int64_t> currentFileSize(const std::string& path);

}  // namespace quorvane

#endif
