// Fixed-order integer reads from byte arrays. Callers check bounds first: each
// function reads exactly the bytes its name says, starting at p.
#ifndef QV_BYTE_ORDER_H
#define QV_BYTE_ORDER_H

#include <cstdint>

namespace qv {

inline uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint16_t read_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t read_le64(const uint8_t* p) {
    return uint64_t{read_le32(p)} | (uint64_t{read_le32(p + 4)} << 32);
}

}  // namespace qv

#endif
