// The JPEG row writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine_internal.h"
#include "jpeg_inspect.h"
#include "test_files.h"

namespace {

// Takes over the buffer: the bytes are copied first and the buffer is then released, so the
// argument must not be used afterwards. A result of size 0 becomes an empty vector.
std::vector<uint8_t> bytes_of(QVBuffer b) {
    std::vector<uint8_t> v(b.data, b.data + b.size);
    qv_free(b.data);
    return v;
}

}  // namespace

TEST(JpegRows, ColourGrayAndFullChroma) {
    // Neither side is a multiple of 8 or 16 (37 = 2 * 16 + 5, 21 = 16 + 5), so the right and
    // bottom blocks are only partly covered, and the header must still give the exact size.
    const uint32_t w = 37, h = 21;
    auto rgba = qvtest::gradient_rgba(w, h);
    struct Case {
        bool full_chroma, gray_output;
        int components, h_samp, v_samp;
    } cases[] = {
        {false, false, 3, 2, 2},  // 4:2:0, the library's default
        {true, false, 3, 1, 1},   // 4:4:4
        {false, true, 1, 1, 1},   // RGBA input, one-component output
    };
    for (const auto& c : cases) {
        auto jpeg =
            bytes_of(encode_jpeg_rows(rgba.data(), w, h, w * 4, 90, c.full_chroma, false, c.gray_output));
        // Fatal on purpose, because the next two lines index the first two bytes.
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(0xFF, jpeg[0]);
        EXPECT_EQ(0xD8, jpeg[1]);
        auto facts = qvtest::inspect_jpeg(jpeg);
        ASSERT_TRUE(facts.ok);
        EXPECT_EQ(w, facts.width);
        EXPECT_EQ(h, facts.height);
        EXPECT_TRUE(facts.progressive);
        EXPECT_EQ(c.components, facts.components);
        EXPECT_EQ(c.h_samp, facts.h_samp);
        EXPECT_EQ(c.v_samp, facts.v_samp);
    }
}

TEST(JpegRows, StrideAndGrayInputOfThePublicEntry) {
    // Rows 3 bytes longer than the pixels, filled with a value that must not show.
    const uint32_t w = 16, h = 8;
    const size_t stride = w + 3;
    std::vector<uint8_t> gray(stride * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) gray[y * stride + x] = 200;
        // Zero lies far outside the tolerance of 2 around 200. Were rows read as 16 bytes apart
        // instead of 19, the second row would begin with three of these zeros and the check below
        // would fail.
        for (size_t x = w; x < stride; ++x) gray[y * stride + x] = 0;
    }
    auto facts = qvtest::inspect_jpeg(bytes_of(qv_encode_jpeg_rows(gray.data(), w, h, stride, 95, true)));
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(1, facts.components);
    for (size_t i = 0; i < facts.rgba.size(); i += 4) ASSERT_NEAR(200, facts.rgba[i], 2) << i / 4;

    auto colour = qvtest::gradient_rgba(w, h);
    facts = qvtest::inspect_jpeg(bytes_of(qv_encode_jpeg_rows(colour.data(), w, h, w * 4, 80, false)));
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(3, facts.components);
    EXPECT_EQ(2, facts.h_samp) << "the public entry never uses full chroma";
}

// Each row breaks one condition and keeps the others valid; the short stride, for instance, is 31
// where 8 pixels of 4 bytes need 32.
TEST(JpegRows, ImpossibleRequestsGiveNothing) {
    auto rgba = qvtest::gradient_rgba(8, 8);
    struct Case {
        const char* what;
        const uint8_t* pixels;
        uint32_t w, h;
        size_t stride;
        int quality;
    } cases[] = {
        {"null pixels", nullptr, 8, 8, 32, 80},
        {"width 0", rgba.data(), 0, 8, 32, 80},
        {"height 0", rgba.data(), 8, 0, 32, 80},
        {"quality 0", rgba.data(), 8, 8, 32, 0},
        {"quality 101", rgba.data(), 8, 8, 32, 101},
        {"stride short of a row", rgba.data(), 8, 8, 31, 80},
        {"wider than JPEG allows", rgba.data(), 65501, 1, 65501 * 4, 80},
    };
    // The 65501-wide case claims a row of 262,004 bytes over a buffer of only 256, so the refusal
    // has to come before any pixel is read.
    for (const auto& c : cases) {
        QVBuffer b = encode_jpeg_rows(c.pixels, c.w, c.h, c.stride, c.quality, false, false, false);
        EXPECT_EQ(0u, b.size) << c.what;
        qv_free(b.data);
    }
}

TEST(JpegRows, LargeOutputGrowsTheOwnedBuffer) {
    // Noise at quality 100 is far larger than the first 64 KiB buffer.
    const uint32_t w = 512, h = 512;
    std::vector<uint8_t> noise(static_cast<size_t>(w) * h * 4);
    // The fixed seed gives the same noise on every run. The multiplication wraps modulo 2^32, and
    // the top byte is taken because the low bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (auto& v : noise) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 24);
    }
    QVBuffer b = encode_jpeg_rows(noise.data(), w, h, w * 4, 100, true, false, false);
    // Four times the first buffer's size, so the output cannot have fitted without growth;
    // decoding it afterwards shows that the bytes survived the moves.
    ASSERT_GT(b.size, 256u * 1024);
    auto facts = qvtest::inspect_jpeg(b.data, b.size);
    EXPECT_TRUE(facts.ok);
    EXPECT_EQ(w, facts.width);
    qv_free(b.data);
}
