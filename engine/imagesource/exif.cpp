// The orientation tag of an EXIF block (a small TIFF structure). Only IFD0 is read,
// every offset is checked against the block.
#include <cstring>

#include "source_internal.h"

namespace qv {

int exif_orientation(const uint8_t* data, size_t size) {
    if (data == nullptr) return 1;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    bool little;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8)
                      : (uint32_t(data[at]) << 8) | data[at + 1];
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    uint32_t ifd = u32(4);
    if (ifd > size || size - ifd < 2) return 1;
    uint32_t entries = u16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        size_t at = static_cast<size_t>(ifd) + 2 + static_cast<size_t>(i) * 12;
        if (at + 12 > size) return 1;
        if (u16(at) != 0x0112) continue;
        uint32_t type = u16(at + 2);
        uint32_t value = 0;
        if (type == 3)
            value = u16(at + 8);  // SHORT, stored in the entry
        else if (type == 4)
            value = u32(at + 8);  // LONG, written by a few tools
        else
            return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

}  // namespace qv
