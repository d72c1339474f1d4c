#include "Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace quorvane {

namespace {

void fillRandom(uint8_t* bytes, size_t count) {
    size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<size_t>(got);
    }
    if (filled < count) {
        // The kernel refused (very old kernel or a sandbox): fall back to the C++
        // random device, which is still not a predictable sequence.
        std::random_device device;
        for (; filled < count; ++filled) bytes[filled] = static_cast<uint8_t>(device());
    }
}

}  // namespace

std::string newUUIDString() {
    uint8_t b[16];
    fillRandom(b, sizeof b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[b[i] >> 4];
        text += digits[b[i] & 0x0F];
    }
    return text;
}

}  // namespace quorvane
