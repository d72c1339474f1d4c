// The palettes the quantizer builds, pinned bit for bit: the cluster sorts,
// measures and refinement rounds are written for speed in ways that must leave
// every palette as it was, so a change of any mean shows here. Each case hashes
// the palette bytes and the mean error of a build (FNV-1a); the expected values
// were taken from the quantizer before those loops were rewritten.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "quantizer.h"

namespace {

struct QuantizerDeleter {
    void operator()(QVQuantizer* q) const { quantizer_destroy(q); }
};
using QuantizerPtr = std::unique_ptr<QVQuantizer, QuantizerDeleter>;

uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A photo-like picture: gradients with grain, tens of thousands of colours;
// with `alpha`, a ramp of alpha across it.
std::vector<uint8_t> photo(uint32_t w, uint32_t h, uint32_t seed, bool alpha) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    uint32_t s = seed;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t{y} * w + x) * 4];
            const int base[3] = {int(x * 220 / w) + 10, int(y * 200 / h) + 30,
                                 int((x + y) * 150 / (w + h)) + 50};
            for (int c = 0; c < 3; ++c) {
                const int v = base[c] + int(next(s) % 17) - 8;
                p[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
            p[3] = alpha ? uint8_t(x * 255 / (w - 1)) : 255;
        }
    }
    return px;
}

// A gray page: a few gray levels, most pixels white, so that a build asks for
// more colours than there are and clusters share a mean.
std::vector<uint8_t> gray_page(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t{w} * h * 4, 255);
    uint32_t s = 5;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        if (next(s) % 5 != 0) continue;
        const uint8_t v = uint8_t((next(s) % 24) * 10);
        std::memset(&px[i * 4], v, 3);
    }
    return px;
}

uint64_t fnv(uint64_t h, const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t palette_hash(QVQuantizer* q, int colours, uint64_t h) {
    std::vector<uint8_t> palette(size_t(colours) * 4);
    quantizer_get_palette(q, palette.data(), colours);
    const uint64_t error = std::bit_cast<uint64_t>(quantizer_mean_error(q));
    return fnv(fnv(h, palette.data(), palette.size()), &error, sizeof error);
}

// A build as the palette PNGs make it (opaque colours, transparency off), then
// a continued build, a build refined after every split and a premultiplied one.
uint64_t builds_hash(const std::vector<uint8_t>& px, size_t pixels, int colours) {
    uint64_t h = 1469598103934665603ull;
    {
        QuantizerPtr q(quantizer_create());
        quantizer_disable_transparency(q.get());
        quantizer_add(q.get(), px.data(), pixels);
        QVQuantSplits splits = {};
        quantizer_build_recorded(q.get(), colours, &splits);
        h = palette_hash(q.get(), colours, h);
        quantizer_build(q.get(), 256);
        h = palette_hash(q.get(), 256, h);
    }
    {
        QuantizerPtr q(quantizer_create());
        quantizer_disable_transparency(q.get());
        quantizer_add(q.get(), px.data(), pixels);
        quantizer_build_refined(q.get(), 24);
        h = palette_hash(q.get(), 24, h);
    }
    {
        QuantizerPtr q(quantizer_create());
        quantizer_add(q.get(), px.data(), pixels);
        quantizer_build(q.get(), colours);
        h = palette_hash(q.get(), colours, h);
    }
    return h;
}

TEST(QuantizerPalettes, BuildsGiveThePalettesTheyAlwaysGave) {
    struct Case {
        const char* name;
        std::vector<uint8_t> px;
        size_t pixels;
        int colours;
        uint64_t expected;
    };
    const Case cases[] = {
        {"photo", photo(320, 240, 3, false), 320 * 240, 254, 5653130796439598003ull},
        {"photo, alpha ramp", photo(200, 150, 9, true), 200 * 150, 254, 2288594513299207749ull},
        {"small photo", photo(40, 30, 4, false), 40 * 30, 64, 2017132202677728719ull},
        {"gray page", gray_page(300, 200), 300 * 200, 254, 13129540974248780080ull},
    };
    for (const Case& c : cases) EXPECT_EQ(builds_hash(c.px, c.pixels, c.colours), c.expected) << c.name;
}

}  // namespace
