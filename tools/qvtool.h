// Shared pieces of the qvtool developer program.
#ifndef QV_QVTOOL_H
#define QV_QVTOOL_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

// Writes bytes to path through a hidden temporary name in the same folder and a
// rename, so a failed write leaves nothing under the final name. False on failure.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

// PNG bytes of RGBA pixels (stride width*4); empty on failure.
std::vector<uint8_t> encode_png(const uint8_t* rgba, uint32_t width, uint32_t height);

// `qvtool samples DIR`: writes the bundled demo samples; 0 on success.
int write_samples(const std::string& dir);

// The type identifier of a short name ("png", "jpg", ...); anything else unchanged.
std::string type_identifier(const char* arg);

// `qvtool encode FILE TYPE FORMAT QUALITY OUT [--threads N]`; the exit status.
int encode_command(const std::vector<std::string>& args);

// `qvtool strategy FILE` and `qvtool package FILE`: one line with the revision and
// label (and, for a package, platform and payload), exit 0; or a "rejected:" line,
// exit 1.
int inspect_strategy_file(const std::string& path);
int inspect_engine_package(const std::string& path);

}  // namespace qvtool

#endif
