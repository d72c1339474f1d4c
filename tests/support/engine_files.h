// Writers of strategy files and engine packages for tests. They lay out the bytes
// only: digests and signatures are filled with a fixed pattern, since the parsers
// under test leave those to the engine store. Every field can be set on its own, so
// a test breaks exactly one rule at a time.
#ifndef QV_TEST_ENGINE_FILES_H
#define QV_TEST_ENGINE_FILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv_engine.h"

namespace qvtest {

// The built-in tuning parameters.
QVStrategy builtin_strategy();

struct StrategyFileFields {
    uint32_t revision = 1;
    uint32_t format_version = 1;
    uint32_t unnamed_value = 1;
    uint32_t parameter_length = 39;
    QVStrategy parameters = builtin_strategy();
    // Empty: a 159-byte "TORVIK01" file. Otherwise a 171-byte "TORVIK02" file with
    // these 12 characters as its build stamp.
    std::string stamp;
    // Replaces the magic that fits the length (8 characters).
    std::optional<std::string> magic;
};
std::vector<uint8_t> strategy_file_bytes(const StrategyFileFields& fields = {});

struct EnginePackageFields {
    uint32_t revision = 1;
    uint32_t layout = 1;  // 2 writes `stamp` at 163 and the payload at 175
    uint32_t platform = QV_PLATFORM_LINUX_X64;
    std::optional<uint32_t> payload_platform;  // default: the same as platform
    std::optional<uint32_t> body_length;       // default: total length - 124
    std::string stamp = "202612021958";
    std::string magic = "TRVENG01";
    QVStrategy parameters = builtin_strategy();
    std::vector<uint8_t> payload;  // default: linux_x64_payload()
};
std::vector<uint8_t> engine_package_bytes(const EnginePackageFields& fields = {});

// Minimal executables that pass the payload checks, `size` bytes long (at least
// 512), zero-padded. Tests then break single header fields.
//
// A fat Mach-O: entries at 8 and 28 for an x86-64 slice at 64 and an arm64 slice
// at 256, each 128 bytes, MH_EXECUTE with MH_PIE.
std::vector<uint8_t> macos_universal_payload(size_t size = 1024);
// A PE32+ AMD64 image: PE header at 128, DLL characteristics 0x4160.
std::vector<uint8_t> windows_x64_payload(size_t size = 1024);
// An ELF64 little-endian x86-64 header of the given type (2 ET_EXEC, 3 ET_DYN) with
// one program header at 64 and no section table.
std::vector<uint8_t> linux_x64_payload(size_t size = 1024, uint16_t elf_type = 3);

// Fixed-order writes into a byte vector that is already large enough.
void put_be32(std::vector<uint8_t>& b, size_t offset, uint32_t v);
void put_le16(std::vector<uint8_t>& b, size_t offset, uint16_t v);
void put_le32(std::vector<uint8_t>& b, size_t offset, uint32_t v);
void put_le64(std::vector<uint8_t>& b, size_t offset, uint64_t v);

}  // namespace qvtest

#endif
