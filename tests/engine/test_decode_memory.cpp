// The in-memory decoders the encoders check their candidates with, qv_verify_encoded,
// and flatten_on_white.
#include <gtest/gtest.h>

#include "engine_internal.h"
#include "test_files.h"

using namespace qvtest;

namespace {
// Frees its pixels on scope exit, so a failed ASSERT that leaves the test early leaks nothing. The
// pointer starts as null, which is what the destructor passes on when a decode gives no pixels.
// Don't copy one: both copies would free the same buffer.
struct Image {
    QVImage image = {nullptr, 0, 0};
    ~Image() { qv_free(image.rgba); }
};
}  // namespace

TEST(DecodeMemory, PngZeroesFullyTransparentPixelsOnly) {
    // (10, 20, 30, 0) loses its colour; (64, 100, 200, 128) is kept as stored.
    std::vector<uint8_t> rgba = {10, 20, 30, 0, 64, 100, 200, 128, 1, 2, 3, 255};
    auto png = png_bytes(rgba, 3, 1);
    Image d;
    ASSERT_EQ(decode_png_memory(png.data(), png.size(), &d.image), QV_DECODE_OK);
    // An ASSERT because the copy below reads 12 bytes, three pixels of four bytes, and would run
    // past a smaller image.
    ASSERT_EQ(d.image.width, 3u);
    std::vector<uint8_t> got(d.image.rgba, d.image.rgba + 12);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 0, 0, 64, 100, 200, 128, 1, 2, 3, 255}));
}

TEST(DecodeMemory, PngChunkWalk) {
    const auto png = png_bytes(gradient_rgba(8, 8), 8, 8);
    // Two big-endian 32-bit numbers, as APNG defines them: 2 frames, and 0 plays, which means
    // endless looping.
    const std::vector<uint8_t> actl = {0, 0, 0, 2, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        QVDecodeStatus status;
    };
    std::vector<uint8_t> overlong = png;
    // The eight signature bytes come first, so byte 8 is the top byte of the big-endian length:
    // 0x0000000D (13) becomes 0x7F00000D.
    overlong[8] = 0x7f;  // IHDR length far past the end
    // The status tells three outcomes apart: not a PNG at all (MISMATCH, also for a signature one
    // byte short), a PNG with broken structure or data (FAILED), and an animated one. An acTL
    // counts only ahead of the image data, so the same chunk placed later leaves a still image.
    // The last case drops 30 bytes, more than the 12 of IEND and the 4 of the checksum before it,
    // so compressed data is lost too.
    const Case cases[] = {
        {"plain", png, QV_DECODE_OK},
        {"acTL before IDAT", png_insert_chunk(png, PngChunk{"acTL", actl}), QV_DECODE_ANIMATED},
        {"acTL after IDAT", png_insert_chunk(png, PngChunk{"acTL", actl}, true), QV_DECODE_OK},
        {"chunk past the end", overlong, QV_DECODE_FAILED},
        {"seven bytes", std::vector<uint8_t>(png.begin(), png.begin() + 7), QV_DECODE_MISMATCH},
        {"no signature", jpeg_bytes(std::vector<uint8_t>(64 * 3, 50), 8, 8, 3), QV_DECODE_MISMATCH},
        {"cut in IDAT", std::vector<uint8_t>(png.begin(), png.end() - 30), QV_DECODE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image d;
        EXPECT_EQ(decode_png_memory(c.bytes.data(), c.bytes.size(), &d.image), c.status);
        // Every status but OK, ANIMATED included, must leave the caller with no buffer to free.
        if (c.status != QV_DECODE_OK) {
            EXPECT_EQ(d.image.rgba, nullptr);
        }
    }
}

TEST(DecodeMemory, Webp) {
    const auto rgba = gradient_rgba(12, 10, true);
    const auto webp = webp_bytes(rgba, 12, 10);
    Image d;
    ASSERT_EQ(decode_webp_memory(webp.data(), webp.size(), &d.image), QV_DECODE_OK);
    EXPECT_EQ(d.image.width, 12u);
    EXPECT_EQ(d.image.height, 10u);
    // Lossless with straight alpha (the encoder may change the colour of invisible pixels).
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) continue;
        ASSERT_EQ(std::vector<uint8_t>(d.image.rgba + i, d.image.rgba + i + 4),
                  std::vector<uint8_t>(rgba.begin() + i, rgba.begin() + i + 4));
    }

    auto frames = std::vector<std::vector<uint8_t>>{gradient_rgba(8, 8), gradient_rgba(8, 8, true)};
    auto animated = animated_webp_bytes(frames, 8, 8);
    // New holders, because d still owns the pixels of the first decode and reusing it could lose
    // that pointer.
    Image a, t;
    EXPECT_EQ(decode_webp_memory(animated.data(), animated.size(), &a.image), QV_DECODE_ANIMATED);
    EXPECT_EQ(decode_webp_memory(webp.data(), webp.size() / 2, &t.image), QV_DECODE_FAILED);
}

TEST(VerifyEncoded, Kinds) {
    const auto png = png_bytes(gradient_rgba(8, 8), 8, 8);
    const auto webp = webp_bytes(gradient_rgba(8, 8), 8, 8);
    const auto jpeg = jpeg_bytes(std::vector<uint8_t>(64 * 3, 100), 8, 8, 3);
    EXPECT_TRUE(qv_verify_encoded(png.data(), png.size(), QV_FORMAT_PNG));
    EXPECT_TRUE(qv_verify_encoded(webp.data(), webp.size(), QV_FORMAT_WEBP));
    EXPECT_FALSE(qv_verify_encoded(jpeg.data(), jpeg.size(), QV_FORMAT_JPEG));  // never checked as JPEG
    EXPECT_FALSE(qv_verify_encoded(png.data(), png.size(), QV_FORMAT_WEBP));
    EXPECT_FALSE(qv_verify_encoded(webp.data(), webp.size(), QV_FORMAT_PNG));
    EXPECT_FALSE(qv_verify_encoded(png.data(), png.size(), QV_FORMAT_OTHER));
    // Numbers outside the known formats are refused like QV_FORMAT_OTHER, even though the bytes
    // are a whole PNG.
    EXPECT_FALSE(qv_verify_encoded(png.data(), png.size(), 7));
    EXPECT_FALSE(qv_verify_encoded(nullptr, png.size(), QV_FORMAT_PNG));
    EXPECT_FALSE(qv_verify_encoded(png.data(), 0, QV_FORMAT_PNG));
    // The signature and header are still there; only the end is gone, so checking the start of the
    // file would not be enough.
    EXPECT_FALSE(qv_verify_encoded(png.data(), png.size() - 20, QV_FORMAT_PNG));
}

TEST(FlattenOnWhite, Examples) {
    std::vector<uint8_t> rgba = {0, 0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 128, 200, 100, 50, 51};
    // Borrows the vector's memory, so it stays a plain QVImage: wrapping it in Image would pass
    // that memory to qv_free.
    QVImage in = {rgba.data(), 4, 1};
    Image out;
    // The result is a new buffer that the holder now owns.
    out.image = flatten_on_white(&in);
    ASSERT_NE(out.image.rgba, nullptr);
    std::vector<uint8_t> got(out.image.rgba, out.image.rgba + 16);
    // ((255 - a) * 255 + c * a + 127) / 255: (0,0,0,128) -> 127; (200,100,50,51) -> 244, 224, 214.
    EXPECT_EQ(got, (std::vector<uint8_t>{255, 255, 255, 255, 10, 20, 30, 255, 127, 127, 127, 255, 244, 224,
                                         214, 255}));
    // An image without pixels gives an empty result, not an allocation, so there is nothing to
    // free here.
    QVImage empty = {nullptr, 0, 0};
    QVImage flat = flatten_on_white(&empty);
    EXPECT_EQ(flat.rgba, nullptr);
    EXPECT_EQ(flat.width, 0u);
}
