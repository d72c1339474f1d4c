/*
 * Scans the index line into fixed-size fields, then applies the checks the scan format cannot
 * express. The result is built in a local record and copied out only after the last check.
 */
#include "qv_mirror_index.h"

#include <cstdio>
#include <cstring>

namespace {

// Exactly three parts separated by single points, then the end of the field;
// each part 1 to 6 digits, starting with 0 only when it is that one digit.
bool isStrictVersion(const char* s) {
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (*s != '.') return false;
            ++s;
        }
        if (*s < '0' || *s > '9') return false;
        const bool leadingZero = *s == '0';
        int digits = 0;
        while (*s >= '0' && *s <= '9') {
            ++digits;
            ++s;
        }
        if (digits > 6 || (leadingZero && digits > 1)) return false;
    }
    return *s == '\0';
}

}  // namespace

extern "C" int qv_parse_mirror_index(const char* text, QVMirrorIndexRecord* out) {
    if (text == nullptr || out == nullptr) return 0;
    QVMirrorIndexRecord record;
    std::memset(&record, 0, sizeof record);
    char revision[12] = {0};
    int consumed = 0;
    // Each width is at least one below its buffer's size, leaving room for the terminating zero.
    // %n is not counted in the returned four.
    const int fields =
        std::sscanf(text, "linux=%23[0-9.] windows=%23[0-9.] engine=%11[0-9] engine_tag=engine-V%70[0-9.] %n",
                    record.linux_version, record.windows_version, revision, record.engine_tag, &consumed);
    if (fields != 4 || consumed == 0) return 0;
    // Also catches overlong fields: a 71st tag character stays unread and is found here.
    if (text[consumed] != '\0') return 0;
    // Refuses a plain "0" as well as "012", so an accepted revision is at least 1.
    if (revision[0] == '0') return 0;
    if (!isStrictVersion(record.linux_version) || !isStrictVersion(record.windows_version)) return 0;
    uint32_t value = 0;
    for (const char* d = revision; *d != '\0'; ++d) {
        const uint32_t digit = static_cast<uint32_t>(*d - '0');
        // Tested before multiplying, so the sum cannot wrap: after 429496729 a digit 5 passes,
        // giving 4294967295, but a 6 lowers the bound to 429496728 and is refused.
        if (value > (4294967295u - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    record.engine_revision = value;
    *out = record;
    return 1;
}
