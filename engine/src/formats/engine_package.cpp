// Engine packages: a signed block of tuning parameters together with the engine
// executable for one platform.
//
//   offset  size  field
//        0     8  magic "TRVENG01"                      (all integers big-endian)
//        8     4  revision, not 0
//       12     4  layout: 1 = no build stamp, 2 = build stamp
//       16     4  platform (QVPlatform)
//       20     4  payload platform, the same again
//       24     4  body length = total length - 124
//       28    32  SHA-256 of bytes 124 to the end      (checked by the engine store)
//       60    64  ECDSA P-256 signature over 0..59     (checked by the engine store)
//      124    39  QVStrategy, byte for byte
//      163    12  build stamp YYYYMMDDhhmm              (layout 2 only)
//  163/175  rest  payload: the executable, at least 512 bytes
//
// The parser checks every field but the digest and the signature; each payload
// check looks at the executable's own headers, never past the payload's end.
#include <cstring>

#include "byte_order.h"
#include "engine_internal.h"

namespace {

constexpr size_t kMinPayloadSize = 512;
constexpr size_t kMaxPackageSize = 25165824;  // 24 MiB
constexpr size_t kMagicSize = 8;
constexpr size_t kRevisionOffset = 8;
constexpr size_t kLayoutOffset = 12;
constexpr size_t kPlatformOffset = 16;
constexpr size_t kPayloadPlatformOffset = 20;
constexpr size_t kBodyLengthOffset = 24;
constexpr size_t kBodyOffset = 124;  // the digest covers the body
constexpr size_t kParametersOffset = 124;
constexpr size_t kStampOffset = 163;
constexpr size_t kPayloadOffsetLayout1 = 163;
constexpr size_t kPayloadOffsetLayout2 = 175;
constexpr size_t kMinPackageSize = kPayloadOffsetLayout1 + kMinPayloadSize;         // 675
constexpr size_t kMinStampedPackageSize = kPayloadOffsetLayout2 + kMinPayloadSize;  // 687
constexpr uint32_t kLayoutPlain = 1;
constexpr uint32_t kLayoutStamped = 2;

static_assert(kParametersOffset + sizeof(QVStrategy) == kStampOffset);
static_assert(kStampOffset + QV_BUILD_STAMP_LENGTH == kPayloadOffsetLayout2);

// ---- Universal macOS executable: a fat Mach-O with an x86-64 and an arm64 slice.
constexpr uint32_t kFatMagic = 0xCAFEBABE;  // big-endian
constexpr size_t kFatHeaderSize = 8;        // magic, architecture count
constexpr size_t kFatArchSize = 20;         // cpu type, subtype, offset, size, alignment
constexpr size_t kFatTableEnd = kFatHeaderSize + 2 * kFatArchSize;  // 48
constexpr uint32_t kMachO64Magic = 0xFEEDFACF;                      // little-endian in the slice
constexpr size_t kMachO64HeaderSize = 32;
constexpr uint32_t kMachExecute = 2;       // MH_EXECUTE
constexpr uint32_t kMachPie = 0x00200000;  // MH_PIE
constexpr uint32_t kCpuX86_64 = 0x01000007;
constexpr uint32_t kCpuArm64 = 0x0100000C;

bool check_macho_slice(const uint8_t* payload, size_t length, const uint8_t* entry, uint32_t* cpu_type) {
    const uint32_t cpu = qv::read_be32(entry);
    const uint32_t offset = qv::read_be32(entry + 8);
    const uint32_t size = qv::read_be32(entry + 12);
    if (offset < kFatTableEnd || offset > length) return false;
    if (size < kMachO64HeaderSize || size > length - offset) return false;
    const uint8_t* slice = payload + offset;
    if (qv::read_le32(slice) != kMachO64Magic) return false;
    if (qv::read_le32(slice + 4) != cpu) return false;
    if (qv::read_le32(slice + 12) != kMachExecute) return false;
    if ((qv::read_le32(slice + 24) & kMachPie) == 0) return false;
    *cpu_type = cpu;
    return true;
}

// ---- Windows x64 executable: PE32+ for AMD64 with the usual exploit mitigations.
constexpr size_t kPeOffsetField = 60;  // e_lfanew of the DOS header
constexpr uint32_t kMinPeOffset = 64;
constexpr size_t kPeHeaderReach = 98;  // bytes of the PE header we read
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x020B;
constexpr size_t kOptionalMagicOffset = 24;       // from the PE signature
constexpr size_t kDllCharacteristicsOffset = 94;  // from the PE signature
// High-entropy address space, dynamic base, no-execute compatible, control-flow guard.
constexpr uint16_t kRequiredDllCharacteristics = 0x4160;

// ---- Linux x86-64 executable: ELF64, little-endian, fixed-address or PIE.
constexpr size_t kElf64HeaderSize = 64;
constexpr size_t kElf64ProgramHeaderSize = 56;
constexpr size_t kElf64SectionHeaderSize = 64;
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfDataLittle = 1;
constexpr uint8_t kElfVersionCurrent = 1;
constexpr uint16_t kElfTypeExec = 2;  // ET_EXEC
constexpr uint16_t kElfTypeDyn = 3;   // ET_DYN (position-independent)
constexpr uint16_t kElfMachineX86_64 = 62;

// True when a table of `count` entries of `entry_size` bytes at `offset` lies
// inside [0, length), computed without overflow.
bool table_inside(uint64_t offset, uint64_t count, uint64_t entry_size, size_t length) {
    if (offset > length) return false;
    return count <= (length - offset) / entry_size;
}

}  // namespace

extern "C" bool check_universal_macos(const uint8_t* payload, size_t length) {
    if (payload == nullptr || length < kFatTableEnd) return false;
    if (qv::read_be32(payload) != kFatMagic || qv::read_be32(payload + 4) != 2) return false;
    uint32_t cpu_a = 0, cpu_b = 0;
    if (!check_macho_slice(payload, length, payload + kFatHeaderSize, &cpu_a)) return false;
    if (!check_macho_slice(payload, length, payload + kFatHeaderSize + kFatArchSize, &cpu_b)) return false;
    return (cpu_a == kCpuX86_64 && cpu_b == kCpuArm64) || (cpu_a == kCpuArm64 && cpu_b == kCpuX86_64);
}

extern "C" bool check_windows_x64(const uint8_t* payload, size_t length) {
    if (payload == nullptr || length < kMinPayloadSize) return false;
    if (payload[0] != 'M' || payload[1] != 'Z') return false;
    const uint32_t pe = qv::read_le32(payload + kPeOffsetField);
    if (pe < kMinPeOffset || pe > length - kPeHeaderReach) return false;
    const uint8_t* h = payload + pe;
    if (h[0] != 'P' || h[1] != 'E' || h[2] != 0 || h[3] != 0) return false;
    if (qv::read_le16(h + 4) != kMachineAmd64) return false;
    if (qv::read_le16(h + kOptionalMagicOffset) != kPe32PlusMagic) return false;
    const uint16_t dll = qv::read_le16(h + kDllCharacteristicsOffset);
    return (dll & kRequiredDllCharacteristics) == kRequiredDllCharacteristics;
}

extern "C" bool check_linux_x64(const uint8_t* payload, size_t length) {
    if (payload == nullptr || length < kElf64HeaderSize) return false;
    const uint8_t* e = payload;
    if (e[0] != 0x7F || e[1] != 'E' || e[2] != 'L' || e[3] != 'F') return false;
    if (e[4] != kElfClass64 || e[5] != kElfDataLittle || e[6] != kElfVersionCurrent) return false;
    const uint16_t type = qv::read_le16(e + 16);
    if (type != kElfTypeExec && type != kElfTypeDyn) return false;
    if (qv::read_le16(e + 18) != kElfMachineX86_64) return false;
    if (qv::read_le32(e + 20) != kElfVersionCurrent) return false;
    if (qv::read_le16(e + 52) != kElf64HeaderSize) return false;
    // An executable is loaded through its program headers: at least one, all inside.
    const uint64_t phoff = qv::read_le64(e + 32);
    const uint16_t phentsize = qv::read_le16(e + 54);
    const uint16_t phnum = qv::read_le16(e + 56);
    if (phentsize != kElf64ProgramHeaderSize || phnum == 0) return false;
    if (phoff < kElf64HeaderSize || !table_inside(phoff, phnum, kElf64ProgramHeaderSize, length))
        return false;
    // The section table is optional; when present it lies inside too (a count of 0
    // with an offset means the real count is in the first entry).
    const uint64_t shoff = qv::read_le64(e + 40);
    if (shoff != 0) {
        const uint16_t shentsize = qv::read_le16(e + 58);
        const uint16_t shnum = qv::read_le16(e + 60);
        if (shentsize != kElf64SectionHeaderSize || shoff < kElf64HeaderSize) return false;
        if (!table_inside(shoff, shnum == 0 ? 1 : shnum, kElf64SectionHeaderSize, length)) return false;
    }
    return true;
}

extern "C" uint32_t qv_parse_engine_package(const uint8_t* bytes, size_t length, QVPlatform platform,
                                            QVStrategy* out, size_t* payload_offset, char* label,
                                            size_t label_size) {
    if (length < kMinPackageSize || length > kMaxPackageSize) return 0;
    if (bytes == nullptr || out == nullptr || payload_offset == nullptr) return 0;
    if (std::memcmp(bytes, "TRVENG01", kMagicSize) != 0) return 0;
    if (platform < 0) return 0;
    const uint32_t wanted = static_cast<uint32_t>(platform);
    if (qv::read_be32(bytes + kPlatformOffset) != wanted) return 0;
    if (qv::read_be32(bytes + kPayloadPlatformOffset) != wanted) return 0;
    if (qv::read_be32(bytes + kBodyLengthOffset) != length - kBodyOffset) return 0;

    size_t offset = 0;
    const uint8_t* stamp = nullptr;
    const uint32_t layout = qv::read_be32(bytes + kLayoutOffset);
    if (layout == kLayoutPlain) {
        offset = kPayloadOffsetLayout1;
    } else if (layout == kLayoutStamped) {
        if (length < kMinStampedPackageSize) return 0;
        if (!valid_build_stamp(bytes + kStampOffset)) return 0;
        stamp = bytes + kStampOffset;
        offset = kPayloadOffsetLayout2;
    } else {
        return 0;
    }

    const uint8_t* payload = bytes + offset;
    const size_t payload_size = length - offset;
    bool runnable_kind;
    switch (platform) {
        case QV_PLATFORM_MACOS_UNIVERSAL:
            runnable_kind = check_universal_macos(payload, payload_size);
            break;
        case QV_PLATFORM_WINDOWS_X64:
            runnable_kind = check_windows_x64(payload, payload_size);
            break;
        case QV_PLATFORM_LINUX_X64:
            runnable_kind = check_linux_x64(payload, payload_size);
            break;
        default:
            runnable_kind = false;
            break;
    }
    if (!runnable_kind) return 0;

    // Parameters and label go to locals first, so that a refusal writes nothing.
    QVStrategy parameters;
    if (!validate_strategy(bytes + kParametersOffset, sizeof(QVStrategy), &parameters)) return 0;
    const uint32_t revision = qv::read_be32(bytes + kRevisionOffset);
    char text[48];
    if (!format_version_label(revision, stamp, text, sizeof text)) return 0;
    const size_t text_size = std::strlen(text) + 1;
    if (label == nullptr || label_size < text_size) return 0;
    std::memcpy(label, text, text_size);
    *out = parameters;
    *payload_offset = offset;
    return revision;
}
