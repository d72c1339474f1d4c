// The lossless PNG path's chunk walks on arbitrary bytes: the keep-pixels check
// and the IDAT re-compression. The image size that bounds the inflated data comes
// from a successful decode, else from the IHDR bytes, capped so that one run
// cannot ask for more than a few hundred megabytes.
#include <algorithm>

#include "engine_internal.h"
#include "png_recompress.h"

namespace {
constexpr uint32_t kMaxSide = 4096;

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)png_must_keep_pixels(data, size);
    QVImage decoded = {nullptr, 0, 0};
    QVImage bounds = {nullptr, 1, 1};
    if (decode_png_memory(data, size, &decoded) == QV_DECODE_OK) {
        bounds = decoded;
    } else if (size >= 24) {
        bounds.width = std::clamp<uint32_t>(be32(data + 16), 1, kMaxSide);
        bounds.height = std::clamp<uint32_t>(be32(data + 20), 1, kMaxSide);
    }
    QVBuffer out = png_recompress_idat(data, size, &bounds);
    qv_free(out.data);
    qv_free(decoded.rgba);
    return 0;
}
