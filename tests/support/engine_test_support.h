// Helpers for tests of the engine's internals: owning engine buffers, the built-in
// strategy, decoding what the engine wrote, metric hooks, traces and drawn pictures.
// Header-only on purpose: each test program uses the engine it links (the plain
// library or the traced one), so nothing here may be compiled into the shared
// test library.
#ifndef QV_ENGINE_TEST_SUPPORT_H
#define QV_ENGINE_TEST_SUPPORT_H

#include <webp/decode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine_internal.h"
#include "metric.h"
#include "test_files.h"
#include "trace.h"

namespace qvtest {

// An engine buffer freed with qv_free when the object goes away.
struct Owned {
    QVBuffer buf;
    explicit Owned(QVBuffer b) : buf(b) {}
    ~Owned() { qv_free(buf.data); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    size_t size() const { return buf.size; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(buf.data, buf.data + buf.size); }
};

// An image decoded by qv_decode_file, freed when the object goes away.
struct Decoded {
    QVImage image = {nullptr, 0, 0};
    QVDecodeStatus status = -1;
    Decoded() = default;
    ~Decoded() { qv_free(image.rgba); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    std::vector<uint8_t> pixels() const {
        return std::vector<uint8_t>(image.rgba, image.rgba + size_t(image.width) * image.height * 4);
    }
    const uint8_t* px(uint32_t x, uint32_t y) const { return image.rgba + (size_t(y) * image.width + x) * 4; }
};

// Decodes bytes written to a file in a fresh folder, as the given type.
inline void decode_bytes(const std::vector<uint8_t>& bytes, const char* uti, Decoded& d) {
    TempDir dir;
    const std::string path = dir.file("input");
    write_file(path, bytes);
    d.status = qv_decode_file(path.c_str(), uti, &d.image);
}

// The engine's built-in strategy.
inline QVStrategy default_strategy() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

// A WebP decoded with libwebp to RGBA, its size in *w, *h; empty when it does not decode.
inline std::vector<uint8_t> webp_rgba(const QVBuffer& b, int* w, int* h) {
    uint8_t* out = WebPDecodeRGBA(b.data, b.size, w, h);
    if (out == nullptr) return {};
    std::vector<uint8_t> v(out, out + size_t(*w) * size_t(*h) * 4);
    WebPFree(out);
    return v;
}

// A PNG decoded by the engine's own reader to RGBA; empty when it does not decode.
// The size goes to *w, *h when they are given.
inline std::vector<uint8_t> engine_png_rgba(const uint8_t* data, size_t size, uint32_t* w = nullptr,
                                            uint32_t* h = nullptr) {
    QVImage out{nullptr, 0, 0};
    if (decode_png_memory(data, size, &out) != QV_DECODE_OK) return {};
    std::vector<uint8_t> px(out.rgba, out.rgba + size_t{out.width} * out.height * 4);
    qv_free(out.rgba);
    if (w != nullptr) *w = out.width;
    if (h != nullptr) *h = out.height;
    return px;
}

// Metric hooks that judge every candidate failed, or passed, without measuring.
inline int reject_everything(const QVImage*, const uint8_t*, bool, QVComparison* out) {
    out->invalid = true;
    return 1;
}
inline int accept_everything(const QVImage*, const uint8_t*, bool, QVComparison*) {
    return 1;
}

// Installs a metric hook on this thread for the life of the object.
struct HookScope {
    QVMetricHook previous;
    explicit HookScope(QVMetricHook hook) : previous(set_metric_override(hook)) {}
    ~HookScope() { set_metric_override(previous); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
};

#ifdef QV_TRACE
// The candidates of a trace as "encoder:setting=size ", for failure messages
// (traced builds only).
inline std::string describe(const std::vector<qvtrace::Entry>& entries) {
    std::string s;
    for (const auto& e : entries)
        s += e.encoder + ":" + std::to_string(e.setting) + "=" + std::to_string(e.size) + " ";
    return s;
}
#endif

// RGBA pixels with the QVImage the engine reads them through. A copy or a moved-to
// object points at its own pixels.
struct RgbaImage {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    QVImage image{nullptr, 0, 0};
    RgbaImage(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
        : w(width), h(height), px(std::move(rgba)), image{px.data(), width, height} {}
    RgbaImage(const RgbaImage& o) : w(o.w), h(o.h), px(o.px), image{px.data(), w, h} {}
    RgbaImage(RgbaImage&& o) noexcept : w(o.w), h(o.h), px(std::move(o.px)), image{px.data(), w, h} {}
    RgbaImage& operator=(RgbaImage o) noexcept {
        w = o.w;
        h = o.h;
        px.swap(o.px);
        image = QVImage{px.data(), w, h};
        return *this;
    }
};

// A w x h RGBA picture, opaque white to begin with, drawn pixel by pixel.
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> px;
    Picture(uint32_t w_, uint32_t h_) : w(w_), h(h_), px(size_t{w_} * h_ * 4, 255) {}
    QVImage image() { return QVImage{px.data(), w, h}; }
    uint8_t* at(uint32_t x, uint32_t y) { return &px[(size_t{y} * w + x) * 4]; }
    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

// Opaque 8 x 8 squares of four flat colours: every palette scheme holds them exactly.
inline Picture flat_picture(uint32_t w, uint32_t h) {
    Picture p(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = static_cast<uint8_t>(((x / 8) + (y / 8)) % 4 * 60);
            p.set(x, y, v, static_cast<uint8_t>(255 - v), 90, 255);
        }
    }
    return p;
}

}  // namespace qvtest

#endif
