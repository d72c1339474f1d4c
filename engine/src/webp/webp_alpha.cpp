// Alpha in the balanced WebP search (see webp_search.h): the size of a file's
// alpha chunk and the alpha-level variant.
#include <cstdlib>
#include <cstring>

#include "byte_order.h"
#include "trace.h"
#include "webp_search.h"

namespace {

// RIFF layout: "RIFF", file size, "WEBP", then chunks of an 8-byte header
// (type, little-endian payload size), the payload and a pad byte after an odd
// payload.
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kSmallestFileWithChunk = 20;

// Encoder settings of the alpha-level variant: a plain quality-55 encode with
// the best alpha filter, transparent areas left as the shared picture has them.
constexpr float kAlphaLevelsQuality = 55.0f;
constexpr int kAlphaLevelsMethod = 5;
constexpr int kAlphaLevelsFiltering = 2;
// Alpha values are snapped to multiples of this step.
constexpr int kAlphaStep = 17;

}  // namespace

size_t webp_alpha_size(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kSmallestFileWithChunk) return 0;
    size_t pos = kRiffHeaderBytes;
    while (size - pos >= kChunkHeaderBytes) {
        const uint8_t* head = data + pos;
        const size_t payload = qv::read_le32(head + 4);
        const size_t remaining = size - pos - kChunkHeaderBytes;
        if (payload > remaining) return 0;
        if (std::memcmp(head, "ALPH", 4) == 0) return payload;
        if (payload == remaining) return 0;
        // payload < remaining, so an odd payload's pad byte is there.
        pos += kChunkHeaderBytes + payload + (payload & 1);
    }
    return 0;
}

uint8_t alpha_level_value(uint8_t alpha) {
    if (alpha == 0 || alpha == 255) return alpha;
    const int snapped = kAlphaStep * ((alpha + kAlphaStep / 2) / kAlphaStep);
    if (snapped == 0) return 1;
    if (snapped == 255) return 254;
    return static_cast<uint8_t>(snapped);
}

QVBuffer try_webp_alpha_levels(const QVImage* image, const WebPPicture* shared,
                               const QVAcceptLimits& limits) {
    const QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || shared == nullptr) return none;
    const uint64_t n = static_cast<uint64_t>(image->width) * image->height;
    if (n == 0 || n >= kWebpAlphaLevelsPixelLimit) return none;
    if (static_cast<uint64_t>(shared->width) != image->width ||
        static_cast<uint64_t>(shared->height) != image->height) {
        return none;
    }

    uint64_t transparent = 0, semi = 0;
    const uint8_t* p = image->rgba;
    for (uint64_t i = 0; i < n; ++i, p += 4) {
        if (p[3] == 0) {
            ++transparent;
        } else if (p[3] != 255) {
            ++semi;
        }
    }
    if (2 * transparent < n || 1000 * semi < n || 4 * semi > n) return none;

    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, kWebpPresetQuality)) return none;
    config.quality = kAlphaLevelsQuality;
    config.method = kAlphaLevelsMethod;
    config.alpha_filtering = kAlphaLevelsFiltering;
    config.exact = 1;
    if (!WebPValidateConfig(&config)) return none;

    WebPPicture view;
    if (!WebPPictureInit(&view)) return none;
    if (!WebPPictureView(shared, 0, 0, shared->width, shared->height, &view)) return none;
    auto* alpha = static_cast<uint8_t*>(std::malloc(n));
    if (alpha == nullptr) {
        WebPPictureFree(&view);
        return none;
    }
    p = image->rgba;
    for (uint64_t i = 0; i < n; ++i, p += 4) alpha[i] = alpha_level_value(p[3]);
    // The view borrows the shared planes; only its alpha plane is its own.
    view.a = alpha;
    view.a_stride = view.width;
    view.colorspace = static_cast<WebPEncCSP>(view.colorspace | WEBP_CSP_ALPHA_BIT);

    QVBuffer out = {nullptr, 0};
    view.writer = webp_memory_writer;
    view.custom_ptr = &out;
    view.progress_hook = nullptr;
    const bool ok = WebPEncode(&config, &view) != 0;
    WebPPictureFree(&view);  // a view: releases nothing of the shared picture
    std::free(alpha);
    if (!ok) {
        std::free(out.data);
        out = none;
    }
    QV_TRACE_CANDIDATE("webp_alpha_levels", kAlphaLevelsQuality, 100, out.size);
    if (out.size != 0 && accept_webp_candidate(image, out.data, out.size, true, limits)) return out;
    std::free(out.data);
    return none;
}
