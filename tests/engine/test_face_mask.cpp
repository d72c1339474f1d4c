#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "face_mask.h"

namespace {

struct Mask {
    uint8_t* data;
    uint32_t w;
    Mask(uint32_t mw, uint32_t mh, const QVImage& ref, const std::vector<QVFaceRegion>& faces)
        : data(build_face_mask(mw, mh, &ref, faces.data(), faces.size())), w(mw) {}
    ~Mask() { std::free(data); }
    int at(uint32_t x, uint32_t y) const { return data[size_t{y} * w + x]; }
};

}  // namespace

TEST(FaceMask, FaceGrowsByATwelfthAndFadesOut) {
    // A 120 x 120 face grows by 10 on each side (to 90..229) and fades over 18 pixels.
    QVImage ref{nullptr, 400, 300};
    Mask m(400, 300, ref, {{100, 100, 220, 220}});
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(255, m.at(90, 90));
    EXPECT_EQ(255, m.at(229, 229));
    EXPECT_EQ(255, m.at(150, 160));
    EXPECT_EQ(17 * 255 / 18, m.at(89, 150));   // one pixel outside on the left
    EXPECT_EQ(17 * 255 / 18, m.at(230, 150));  // and on the right
    EXPECT_EQ(255 / 18, m.at(150, 73));        // 17 above
    EXPECT_EQ(0, m.at(150, 72));               // 18 above: faded out
    EXPECT_EQ(0, m.at(248, 150));
    EXPECT_EQ(14 * 255 / 18, m.at(86, 86));    // corner: the larger distance counts
    EXPECT_EQ(0, m.at(0, 0));
}

TEST(FaceMask, IgnoresEmptyAndOutsideFacesAndKeepsTheLargerValue) {
    QVImage ref{nullptr, 100, 100};
    Mask ignored(100, 100, ref, {{10, 10, 10, 40}, {10, 40, 30, 20}, {50, 50, 101, 60}, {50, 50, 60, 101}});
    ASSERT_NE(ignored.data, nullptr);
    for (uint32_t i = 0; i < 100 * 100; ++i) ASSERT_EQ(0, ignored.data[i]) << i;

    // A face touching the border is kept; the mask is clipped.
    Mask edge(100, 100, ref, {{0, 0, 100, 100}});
    EXPECT_EQ(255, edge.at(0, 0));
    EXPECT_EQ(255, edge.at(99, 99));

    // Two overlapping fades: each pixel keeps the larger value.
    Mask two(100, 100, ref, {{10, 10, 22, 22}, {30, 10, 42, 22}});
    Mask a(100, 100, ref, {{10, 10, 22, 22}});
    Mask b(100, 100, ref, {{30, 10, 42, 22}});
    for (uint32_t i = 0; i < 100 * 100; ++i) ASSERT_EQ(std::max(a.data[i], b.data[i]), two.data[i]) << i;
}

TEST(FaceMask, ScalesFacesOntoAMaskOfAnotherSize) {
    // Reference 300 x 300, mask 100 x 100: left/top round down, right/bottom up.
    QVImage ref{nullptr, 300, 300};
    Mask m(100, 100, ref, {{31, 31, 92, 92}});  // -> 10..31 (ceil 30.67), growth 1, fade 9
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(255, m.at(9, 9));
    EXPECT_EQ(255, m.at(31, 31));
    EXPECT_EQ(8 * 255 / 9, m.at(32, 20));
    EXPECT_EQ(8 * 255 / 9, m.at(8, 20));
    EXPECT_EQ(0, m.at(40, 20));
}

TEST(FaceMask, RefusesMissingArguments) {
    QVImage ref{nullptr, 10, 10};
    QVFaceRegion face{1, 1, 5, 5};
    EXPECT_EQ(nullptr, build_face_mask(0, 10, &ref, &face, 1));
    EXPECT_EQ(nullptr, build_face_mask(10, 10, nullptr, &face, 1));
    EXPECT_EQ(nullptr, build_face_mask(10, 10, &ref, nullptr, 1));
    QVImage empty{nullptr, 0, 10};
    EXPECT_EQ(nullptr, build_face_mask(10, 10, &empty, &face, 1));
}
