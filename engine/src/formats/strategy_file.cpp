// Strategy files: one signed block of tuning parameters.
//
//   offset  size  field
//        0     8  magic "TORVIK01" (159-byte file) or "TORVIK02" (171-byte file)
//        8     4  revision, not 0                      (all integers big-endian)
//       12     4  format version, 1
//       16     4  a value that must not be 0 and means nothing else to us
//       20     4  parameter length, 39
//       24    32  SHA-256 of the parameters            (checked by the engine store)
//       56    39  QVStrategy, byte for byte
//       95    12  build stamp YYYYMMDDhhmm             ("TORVIK02" only)
//  95/107     64  ECDSA P-256 signature, raw r then s  (checked by the engine store)
//
// Also the build stamp and the version label shared with engine packages.
#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "engine_internal.h"

namespace {

constexpr size_t kStrategyFileSize = 159;         // "TORVIK01"
constexpr size_t kStampedStrategyFileSize = 171;  // "TORVIK02"
constexpr size_t kMagicSize = 8;
constexpr size_t kRevisionOffset = 8;
constexpr size_t kFormatVersionOffset = 12;
constexpr size_t kUnnamedValueOffset = 16;
constexpr size_t kParameterLengthOffset = 20;
constexpr size_t kParametersOffset = 56;
constexpr size_t kStampOffset = 95;
constexpr uint32_t kFormatVersion = 1;

// Revision 1 was published before files carried a stamp; its label still shows one.
constexpr char kFirstRevisionStamp[] = "202612021958";

constexpr uint32_t kFirstStampYear = 2026;

// The value of `count` ASCII digits at p.
unsigned digits_value(const uint8_t* p, int count) {
    unsigned v = 0;
    for (int i = 0; i < count; ++i) v = v * 10 + static_cast<unsigned>(p[i] - '0');
    return v;
}

unsigned days_in_month(unsigned year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

}  // namespace

extern "C" bool valid_build_stamp(const uint8_t* stamp) {
    if (stamp == nullptr) return false;
    for (int i = 0; i < QV_BUILD_STAMP_LENGTH; ++i) {
        if (stamp[i] < '0' || stamp[i] > '9') return false;
    }
    unsigned year = digits_value(stamp, 4);
    unsigned month = digits_value(stamp + 4, 2);
    unsigned day = digits_value(stamp + 6, 2);
    unsigned hour = digits_value(stamp + 8, 2);
    unsigned minute = digits_value(stamp + 10, 2);
    if (year < kFirstStampYear) return false;
    if (month < 1 || month > 12) return false;
    if (day < 1 || day > days_in_month(year, month)) return false;
    return hour <= 23 && minute <= 59;
}

extern "C" bool format_version_label(uint32_t revision, const uint8_t* stamp, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0 || revision == 0) return false;
    const uint32_t r = revision - 1;
    const unsigned major = r / 100 + 1, minor = (r / 10) % 10, patch = r % 10;
    // Largest label: "V42949673.9.9.YYYYMMDD.hhmm" and the terminator.
    char label[48];
    int n;
    if (stamp != nullptr) {
        const char* s = reinterpret_cast<const char*>(stamp);
        n = std::snprintf(label, sizeof label, "V%u.%u.%u.%.8s.%.4s", major, minor, patch, s, s + 8);
    } else {
        n = std::snprintf(label, sizeof label, "V%u.%u.%u", major, minor, patch);
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof label || static_cast<size_t>(n) >= size) return false;
    std::memcpy(buffer, label, static_cast<size_t>(n) + 1);
    return true;
}

extern "C" uint32_t qv_parse_strategy_file(const uint8_t* bytes, size_t length, QVStrategy* out) {
    if (bytes == nullptr) return 0;
    if (length == kStampedStrategyFileSize) {
        if (std::memcmp(bytes, "TORVIK02", kMagicSize) != 0) return 0;
        if (!valid_build_stamp(bytes + kStampOffset)) return 0;
    } else if (length == kStrategyFileSize) {
        if (std::memcmp(bytes, "TORVIK01", kMagicSize) != 0) return 0;
    } else {
        return 0;
    }
    if (qv::read_be32(bytes + kParameterLengthOffset) != sizeof(QVStrategy)) return 0;
    const uint32_t revision = qv::read_be32(bytes + kRevisionOffset);
    if (revision == 0) return 0;
    if (qv::read_be32(bytes + kFormatVersionOffset) != kFormatVersion) return 0;
    if (qv::read_be32(bytes + kUnnamedValueOffset) == 0) return 0;
    if (!validate_strategy(bytes + kParametersOffset, sizeof(QVStrategy), out)) return 0;
    return revision;
}

extern "C" bool qv_strategy_version_label(uint32_t revision, const uint8_t* bytes, size_t length,
                                          char* buffer, size_t buffer_size) {
    const uint8_t* stamp = nullptr;
    if (bytes != nullptr && length == kStampedStrategyFileSize) {
        stamp = bytes + kStampOffset;
    } else if (revision == 1) {
        stamp = reinterpret_cast<const uint8_t*>(kFirstRevisionStamp);
    }
    return format_version_label(revision, stamp, buffer, buffer_size);
}
