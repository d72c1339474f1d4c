// qvtool strategy FILE / qvtool package FILE: what the engine's parsers make of a
// strategy file or an engine package. Digests and signatures are not checked here
// (that is the engine store's work); everything else is.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "qvtool.h"

namespace qvtool {

namespace {

// Longest file each parser can accept; one byte more is read to see a longer file.
constexpr size_t kMaxStrategyFileSize = 171;
constexpr size_t kMaxEnginePackageSize = 25165824;
// The engine store's label buffer.
constexpr size_t kLabelSize = 48;

struct PlatformName {
    QVPlatform code;
    const char* name;
};
const PlatformName kPlatforms[] = {
    {QV_PLATFORM_MACOS_UNIVERSAL, "macos-universal"},
    {QV_PLATFORM_WINDOWS_X64, "windows-x64"},
    {QV_PLATFORM_LINUX_X64, "linux-x64"},
};

// Reads at most limit + 1 bytes into out; false (with a message) when the file
// cannot be read or is longer than limit.
bool read_limited(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "qvtool: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    out.resize(limit + 1);
    size_t n = std::fread(out.data(), 1, out.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "qvtool: cannot read %s\n", path.c_str());
        return false;
    }
    out.resize(n);
    if (n > limit) {
        std::printf("rejected: longer than %zu bytes\n", limit);
        return false;
    }
    return true;
}

}  // namespace

int inspect_strategy_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!read_limited(path, kMaxStrategyFileSize, bytes)) return 1;
    QVStrategy strategy;
    const uint32_t revision = qv_parse_strategy_file(bytes.data(), bytes.size(), &strategy);
    if (revision == 0) {
        std::printf("rejected: not a valid strategy file (%zu bytes)\n", bytes.size());
        return 1;
    }
    char label[kLabelSize];
    if (!qv_strategy_version_label(revision, bytes.data(), bytes.size(), label, sizeof label)) {
        std::printf("rejected: revision %u has no label\n", revision);
        return 1;
    }
    std::printf("revision=%u label=%s\n", revision, label);
    return 0;
}

int inspect_engine_package(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!read_limited(path, kMaxEnginePackageSize, bytes)) return 1;
    for (const PlatformName& p : kPlatforms) {
        QVStrategy strategy;
        size_t offset = 0;
        char label[kLabelSize];
        const uint32_t revision = qv_parse_engine_package(bytes.data(), bytes.size(), p.code, &strategy,
                                                          &offset, label, sizeof label);
        if (revision == 0) continue;
        std::printf("revision=%u label=%s platform=%d (%s) payload_offset=%zu payload_size=%zu\n", revision,
                    label, p.code, p.name, offset, bytes.size() - offset);
        return 0;
    }
    std::printf("rejected: not a valid engine package for any platform (%zu bytes)\n", bytes.size());
    return 1;
}

}  // namespace qvtool
