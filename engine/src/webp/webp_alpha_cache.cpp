// The alpha chunks of one shared picture (see webp_alpha_cache.h).
#include "webp_alpha_cache.h"

#include <cstdlib>
#include <cstring>

#include "byte_order.h"

namespace {

// The layout libwebp writes for a lossy file with alpha: the RIFF header, a
// VP8X chunk of 10 bytes (flags, canvas width - 1, canvas height - 1), the ALPH
// chunk (padded to an even size) and the VP8 chunk.
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kVp8xPayloadBytes = 10;
// 12 + 8 + 10 = 30, the offset of the ALPH chunk's header.
constexpr size_t kAlphaChunkAt = kRiffHeaderBytes + kChunkHeaderBytes + kVp8xPayloadBytes;
constexpr uint32_t kVp8xAlphaFlag = 0x10;
// The largest RIFF size libwebp writes.
constexpr uint64_t kLargestRiffSize = 0xfffffffeull;

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Writes the low 24 bits, the width of a VP8X canvas field; higher bits are dropped.
void put_le24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// Guards the index into known_ and chunk_, which have 7 entries each.
bool valid_method(int method) {
    return method >= 0 && method < 7;
}

}  // namespace

QVWebpAlphaCache::QVWebpAlphaCache(const WebPPicture* shared)
    : shared_(shared), has_alpha_(shared != nullptr && WebPPictureHasTransparency(shared) != 0) {}

// The pointer stays usable after the lock is released, because keep() fills a chunk before setting
// its flag and leaves it alone from then on.
const std::vector<uint8_t>* QVWebpAlphaCache::find(int method) const {
    if (!valid_method(method)) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    return known_[method] ? &chunk_[method] : nullptr;
}

void QVWebpAlphaCache::keep(int method, const uint8_t* file, size_t size) {
    // At least 38 bytes, so the fixed-offset reads below, up to the ALPH size field, stay inside
    // the file.
    if (!valid_method(method) || file == nullptr || size < kAlphaChunkAt + kChunkHeaderBytes) return;
    if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WEBPVP8X", 8) != 0 ||
        qv::read_le32(file + 16) != kVp8xPayloadBytes || std::memcmp(file + kAlphaChunkAt, "ALPH", 4) != 0) {
        return;
    }
    const size_t payload = qv::read_le32(file + kAlphaChunkAt + 4);
    // The subtraction cannot wrap, given the size check above.
    if (payload > size - kAlphaChunkAt - kChunkHeaderBytes) return;
    const uint8_t* data = file + kAlphaChunkAt + kChunkHeaderBytes;
    std::lock_guard<std::mutex> hold(lock_);
    // Two threads may both have encoded at this method. The first chunk stays, since assigning
    // again could move the bytes a caller of find() is reading.
    if (known_[method]) return;
    chunk_[method].assign(data, data + payload);
    known_[method] = true;
}

// Puts a new RIFF header, VP8X chunk and ALPH chunk in front of the colour file's own bytes after
// its first 12. The result is allocated with malloc and belongs to the caller.
QVBuffer QVWebpAlphaCache::assemble(const std::vector<uint8_t>& alpha, const QVBuffer& colour) const {
    const QVBuffer none = {nullptr, 0};
    if (shared_ == nullptr || colour.data == nullptr || colour.size < kRiffHeaderBytes + kChunkHeaderBytes ||
        std::memcmp(colour.data, "RIFF", 4) != 0 || std::memcmp(colour.data + 8, "WEBPVP8 ", 8) != 0) {
        return none;
    }
    const size_t vp8_chunk = colour.size - kRiffHeaderBytes;
    const size_t padded_alpha = alpha.size() + (alpha.size() & 1);
    // A RIFF size leaves out the first 8 bytes of the file, so it is total - 8. A 101-byte alpha
    // payload and a 1000-byte VP8 chunk give 4 + 8 + 10 + 8 + 102 + 1000 = 1132, in a file of 1140
    // bytes.
    const uint64_t riff_size =
        4ull + kChunkHeaderBytes + kVp8xPayloadBytes + kChunkHeaderBytes + padded_alpha + vp8_chunk;
    if (riff_size > kLargestRiffSize) return none;
    const size_t total = kAlphaChunkAt + kChunkHeaderBytes + padded_alpha + vp8_chunk;
    auto* out = static_cast<uint8_t*>(std::malloc(total));
    if (out == nullptr) return none;
    uint8_t* p = out;
    std::memcpy(p, "RIFF", 4);
    put_le32(p + 4, static_cast<uint32_t>(riff_size));
    std::memcpy(p + 8, "WEBPVP8X", 8);
    put_le32(p + 16, kVp8xPayloadBytes);
    // The flags take the first byte; the other three bytes written are zero.
    put_le32(p + 20, kVp8xAlphaFlag);
    put_le24(p + 24, static_cast<uint32_t>(shared_->width - 1));
    put_le24(p + 27, static_cast<uint32_t>(shared_->height - 1));
    p += kAlphaChunkAt;
    std::memcpy(p, "ALPH", 4);
    // The chunk's size field holds the unpadded length; the pad byte counts only towards the RIFF
    // size.
    put_le32(p + 4, static_cast<uint32_t>(alpha.size()));
    p += kChunkHeaderBytes;
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!alpha.empty()) std::memcpy(p, alpha.data(), alpha.size());
    p += alpha.size();
    if (alpha.size() & 1) *p++ = 0;
    std::memcpy(p, colour.data + kRiffHeaderBytes, vp8_chunk);
    return QVBuffer{out, total};
}
