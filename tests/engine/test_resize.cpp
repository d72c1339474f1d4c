// The image scaler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine_internal.h"
#include "resize.h"

namespace {

// Owns the pixels that resize_image returns and frees them with qv_free at the end of the scope,
// so an ASSERT that leaves a test early still releases them.
struct Resized {
    QVImage image;
    Resized(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, uint32_t percent, bool snap) {
        // QVImage takes a non-const pointer, hence the cast. The view borrows the vector's bytes
        // for this call only, so callers may pass a temporary.
        const QVImage in{const_cast<uint8_t*>(rgba.data()), w, h};
        image = resize_image(&in, percent, snap);
    }
    ~Resized() { qv_free(image.rgba); }
    std::vector<uint8_t> px(uint32_t x, uint32_t y) const {
        const uint8_t* p = image.rgba + (size_t{y} * image.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

std::vector<uint8_t> pixels(std::initializer_list<std::vector<uint8_t>> list) {
    std::vector<uint8_t> out;
    for (const auto& p : list) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// Sides round to nearest with halves going up, and never fall below 1: 10 at 85% is 8.5 and gives
// 9, 10 at 84% is 8.4 and gives 8, while 1 at 28% is 0.28 and still gives 1.
TEST(Resize, OutputSides) {
    struct Case {
        uint32_t side, percent, expected;
    } cases[] = {{3, 28, 1},  {3, 100, 3}, {1000, 34, 340}, {1000, 28, 280},   {10, 85, 9},
                 {10, 84, 8}, {1, 28, 1},  {7, 50, 4},      {20000, 81, 16200}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, resized_side(c.side, c.percent)) << c.side << "@" << c.percent;
}

TEST(Resize, FullSizeAveragesNothingAwayAndOnlySnapsAlpha) {
    std::vector<uint8_t> in = pixels({{10, 20, 30, 255},
                                      {200, 100, 50, 8},
                                      {1, 2, 3, 9},
                                      {7, 7, 7, 0},
                                      {40, 50, 60, 128},
                                      {90, 91, 92, 254},
                                      {5, 6, 7, 250},
                                      {0, 0, 0, 255},
                                      {255, 255, 255, 42}});
    Resized same(in, 3, 3, 100, false);
    ASSERT_NE(nullptr, same.image.rgba);
    EXPECT_EQ(3u, same.image.width);
    EXPECT_EQ(3u, same.image.height);
    std::vector<uint8_t> expected = in;
    // Bytes 12 to 14 are the colour of the fourth pixel, (7, 7, 7, 0).
    expected[12] = expected[13] = expected[14] = 0;  // a transparent pixel lends no colour
    EXPECT_EQ(expected, std::vector<uint8_t>(same.image.rgba, same.image.rgba + 36));

    Resized snapped(in, 3, 3, 100, true);
    // Each alpha goes to the nearest multiple of 17: 128 / 17 is about 7.53, so 8 * 17 = 136, and
    // 42 / 17 is about 2.47, so 2 * 17 = 34. The inputs 8 and 9 lie on either side of the 8.5 that
    // parts 0 from 17.
    const uint8_t alphas[9] = {255, 0, 17, 0, 136, 255, 255, 255, 34};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(alphas[i], snapped.image.rgba[i * 4 + 3]) << i;
        // This holds even for the second pixel, whose alpha snaps from 8 to 0 while its red stays
        // 200.
        EXPECT_EQ(same.image.rgba[i * 4], snapped.image.rgba[i * 4]) << i;  // colours untouched
    }
    EXPECT_EQ(0, snap_alpha(8));
    EXPECT_EQ(17, snap_alpha(9));
    EXPECT_EQ(255, snap_alpha(250));
}

TEST(Resize, BoxesWeighByAreaAndAlpha) {
    // 3 x 3 at 28% is one pixel averaging all nine.
    std::vector<uint8_t> nine;
    for (int i = 0; i < 9; ++i) nine.insert(nine.end(), {uint8_t(i * 10), 0, 0, 255});
    Resized one(nine, 3, 3, 28, false);
    ASSERT_EQ(1u, one.image.width);
    ASSERT_EQ(1u, one.image.height);
    // The reds run from 0 to 80 and sum to 360, and 360 / 9 = 40.
    EXPECT_EQ((std::vector<uint8_t>{40, 0, 0, 255}), one.px(0, 0));

    // Half opaque white, half transparent: white at alpha 128 (127.5 rounded up).
    Resized half(pixels({{255, 255, 255, 255}, {0, 0, 0, 0}}), 2, 1, 50, false);
    ASSERT_EQ(1u, half.image.width);
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 128}), half.px(0, 0));

    // Fully transparent: colour 0 and alpha 0, whatever the colours were.
    Resized clear(pixels({{9, 9, 9, 0}, {200, 1, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}}), 2, 2, 50, false);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), clear.px(0, 0));

    // Partial overlaps: 3 pixels to 2 (67%), each box 1.5 pixels wide.
    Resized partial(pixels({{0, 0, 0, 255}, {90, 0, 0, 255}, {180, 0, 0, 255}}), 3, 1, 67, false);
    ASSERT_EQ(2u, partial.image.width);
    EXPECT_EQ(30, partial.px(0, 0)[0]);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(150, partial.px(1, 0)[0]);  // (90 * 0.5 + 180 * 1) / 1.5

    // Alpha weighs the colours: a dim red pixel next to an opaque blue one.
    Resized weighted(pixels({{255, 0, 0, 51}, {0, 0, 255, 255}}), 2, 1, 50, false);
    // The colour sums are divided by the total alpha, 51 + 255 = 306, giving 42.5 and 212.5, which
    // both round up. Alpha itself is a plain average over the area: 306 / 2 = 153.
    EXPECT_EQ((std::vector<uint8_t>{43, 0, 213, 153}), weighted.px(0, 0));  // 255*51/306, 255*255/306
}

TEST(Resize, EmptyInputGivesNothing) {
    // The sides are not zero, so the null pixel pointer alone has to make the result empty.
    QVImage empty{nullptr, 4, 4};
    QVImage out = resize_image(&empty, 50, false);
    EXPECT_EQ(nullptr, out.rgba);
    EXPECT_EQ(nullptr, resize_image(nullptr, 50, false).rgba);
}
