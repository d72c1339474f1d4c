// The parts of the optimizer that need no document: arguments, the summary
// line, target sizes, the pixel kernels and the alpha tolerances.
#include <gtest/gtest.h>

#include <climits>

#include "arguments.h"
#include "image_recoding.h"
#include "optimizer.h"
#include "resample.h"
#include "soft_masks.h"

using namespace pdfopt;

TEST(Arguments, ReadLikeAtoiButRefuseOverflow) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"144", 144},
        {"  144", 144},
        {"\t\n+144", 144},
        {"144dpi", 144},
        {"144.0", 144},
        {"-72", -72},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"4294967440", std::nullopt},
        {"000000000000000000075", 75},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, parseDecimalArgument(c.text)) << '"' << c.text << '"';
}

TEST(Arguments, OnlyTheThreePairs) {
    EXPECT_TRUE(isAcceptedPair(300, 65));
    EXPECT_TRUE(isAcceptedPair(144, 75));
    EXPECT_TRUE(isAcceptedPair(72, 50));
    EXPECT_FALSE(isAcceptedPair(150, 75));
    EXPECT_FALSE(isAcceptedPair(144, 65));
    EXPECT_FALSE(isAcceptedPair(0, 0));
}

TEST(Summary, LineStaysPlural) {
    EXPECT_EQ("144 DPI / 75%: 3 of 5 images and 1 soft masks optimized\n", summaryLine(144, 75, 3, 5, 1));
    EXPECT_EQ("72 DPI / 50%: 0 of 0 images and 0 soft masks optimized\n", summaryLine(72, 50, 0, 0, 0));
}

TEST(TargetSize, OneFactorAxisNeedingMorePixelsDecidesNeverEnlarged) {
    const struct {
        double wIn, hIn;
        size_t w, h;
        int dpi;
        size_t newW, newH;
    } cases[] = {
        {5, 2.5, 1440, 720, 144, 720, 360},   {5, 1, 1440, 720, 144, 720, 360},  // the width needs more
        {1, 2.5, 1440, 720, 144, 720, 360},                                      // the height needs more
        {20, 10, 1440, 720, 72, 1440, 720},  // asks for more than there is
        {2, 1.5, 1200, 900, 300, 600, 450},   {1.0 / 3, 1.0 / 3, 100, 100, 72, 24, 24},  // ceil
        {1e-300, 1e-300, 100, 100, 72, 1, 1},  // never below one pixel
    };
    for (const auto& c : cases) {
        PixelSize s = targetSize(c.wIn, c.hIn, c.w, c.h, c.dpi);
        EXPECT_EQ(c.newW, s.width) << c.wIn << "x" << c.hIn;
        EXPECT_EQ(c.newH, s.height) << c.wIn << "x" << c.hIn;
    }
}

TEST(Kernels, AreaResampleAveragesCoveredPixels) {
    // 4 x 2 gray to 2 x 1: each target pixel is the mean of a 2 x 2 block.
    const uint8_t gray[] = {0, 100, 200, 255, 50, 150, 250, 255};
    auto rows = [&](size_t y) { return gray + y * 4; };
    std::optional<Bitmap> b = resampleArea(rows, 4, 2, 1, 2, 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(75, b->row(0)[0]);
    EXPECT_EQ(240, b->row(0)[1]);

    // 3 -> 2 columns: thirds split, RGB lands with a fourth byte per pixel.
    const uint8_t rgb[] = {30, 0, 90, 60, 0, 90, 90, 255, 90};
    auto rgbRows = [&](size_t) { return rgb; };
    std::optional<Bitmap> c = resampleArea(rgbRows, 3, 1, 3, 2, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(8u, c->stride);
    EXPECT_EQ(40, c->row(0)[0]);   // (30·1 + 60·0.5) / 1.5
    EXPECT_EQ(80, c->row(0)[4]);   // (60·0.5 + 90·1) / 1.5
    EXPECT_EQ(170, c->row(0)[5]);  // (0·0.5 + 255·1) / 1.5
    EXPECT_EQ(90, c->row(0)[6]);

    // Same size copies exactly; enlarging is refused.
    std::optional<Bitmap> same = resampleArea(rows, 4, 2, 1, 4, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(std::vector<uint8_t>(gray, gray + 8), same->pixels);
    EXPECT_FALSE(resampleArea(rows, 4, 2, 1, 5, 2));
}

TEST(Kernels, IndicesTakeTheNearestSourcePixelUnblended) {
    // 4 x 4 indices to 2 x 2: source columns and rows 1 and 3.
    std::vector<uint8_t> src(16);
    for (size_t i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(std::vector<uint8_t>({5, 7, 13, 15}), resampleIndices(src.data(), 4, 4, 2, 2));
    // 5 -> 2 columns: floor((2i + 1)·5 / 4) = 1 and 3.
    std::vector<uint8_t> row = {10, 11, 12, 13, 14};
    EXPECT_EQ(std::vector<uint8_t>({11, 13}), resampleIndices(row.data(), 5, 1, 2, 1));
}

TEST(Kernels, BilevelPackingThresholdAndUpRows) {
    Bitmap g;
    g.width = 10;
    g.height = 2;
    g.stride = 12;
    g.pixels = {127, 128, 0,   255, 0,   0,   0,   0,   200, 1,   9, 9,  // two padding bytes
                255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 9, 9};
    EXPECT_EQ(std::vector<uint8_t>({0x50, 0x80, 0xFF, 0xC0}), packBilevel(g));
    EXPECT_EQ(20u, packGray(g).size());

    Bitmap m;
    m.width = 3;
    m.height = 2;
    m.stride = 3;
    m.pixels = {10, 20, 30, 5, 20, 40};
    EXPECT_EQ(std::vector<uint8_t>({2, 10, 20, 30, 2, 251, 0, 10}), upFilteredRows(m));
}

TEST(SoftMaskTolerance, Cases) {
    const struct {
        std::vector<uint8_t> source, decoded;
        bool ok;
    } cases[] = {
        {{}, {}, true},
        {{0, 255, 128}, {3, 252, 134}, true},   // solid within 3, partial below 7
        {{0, 255, 128}, {3, 252, 144}, false},  // the only partial pixel moved by 7 or more
        {{0, 255, 128}, {4, 255, 128}, false},  // transparent moved by 4
        {{255}, {251}, false},                  // opaque moved by 4
        {{128}, {145}, false},                  // beyond 16
        {{100, 100}, {107, 100}, false},        // 1 of 2 partial moved by 7
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ok, preservesAlpha(c.source.data(), c.decoded.data(), c.source.size()));
    }
    // One partial pixel in a hundred may move by 7 to 16; two may not.
    std::vector<uint8_t> source(100, 100), decoded(100, 100);
    decoded[0] = 116;
    EXPECT_TRUE(preservesAlpha(source.data(), decoded.data(), 100));
    decoded[1] = 93;
    EXPECT_FALSE(preservesAlpha(source.data(), decoded.data(), 100));
}
