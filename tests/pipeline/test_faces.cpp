#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Faces.h"
#include "test_files.h"

using quorvane::Faces;

TEST(Faces, NormalisedBoxToPixels) {
    struct Case {
        double minX, minY, w, h;
        uint32_t W, H;
        bool found;
        QVFaceRegion expected;
    } cases[] = {
        {0.25, 0.5, 0.5, 0.25, 100, 200, true, {25, 50, 75, 100}},
        // Cut at the image border first.
        {-0.1, 0.5, 0.5, 0.25, 100, 200, true, {0, 50, 40, 100}},
        // Partial pixels are covered: ceil on the far sides.
        {0.101, 0.0, 0.2, 1.0, 10, 10, true, {1, 0, 4, 10}},
        // Wholly outside the unit square: skipped.
        {1.2, 0.2, 0.3, 0.3, 100, 100, false, {}},
        {0.2, -0.5, 0.3, 0.4, 100, 100, false, {}},
    };
    for (const auto& c : cases) {
        auto r = Faces::regionFromNormalizedBox(c.minX, c.minY, c.w, c.h, c.W, c.H);
        ASSERT_EQ(c.found, r.has_value()) << c.minX << "," << c.minY;
        if (!r) continue;
        EXPECT_EQ(c.expected.left, r->left);
        EXPECT_EQ(c.expected.top, r->top);
        EXPECT_EQ(c.expected.right, r->right);
        EXPECT_EQ(c.expected.bottom, r->bottom);
    }
}

TEST(Faces, SmallOrEmptyImagesAreNotAnalysed) {
    std::vector<uint8_t> px(23 * 1000 * 4, 128);
    QVImage narrow = {px.data(), 23, 1000};
    EXPECT_TRUE(Faces::detect(narrow).empty());
    QVImage none = {nullptr, 100, 100};
    EXPECT_TRUE(Faces::detect(none).empty());
}

TEST(Faces, PlainPicturesHaveNoFaces) {
    ASSERT_FALSE(Faces::cascadePath().empty()) << "the frontal-face cascade of opencv-data is missing";
    auto px = qvtest::gradient_rgba(640, 480);
    QVImage image = {px.data(), 640, 480};
    EXPECT_TRUE(Faces::detect(image).empty());
    std::vector<uint8_t> tiny(24 * 24 * 4, 200);
    QVImage small = {tiny.data(), 24, 24};
    EXPECT_TRUE(Faces::detect(small).empty());
}

TEST(Faces, DetectionsOnManyThreadsAtOnceShareTheLoadedCascades) {
    // A batch runs a detection on every worker at once; the loaded cascades are
    // lent to one detection at a time and kept for the next ones.
    auto px = qvtest::gradient_rgba(320, 240);
    QVImage image = {px.data(), 320, 240};
    std::vector<std::thread> threads;
    std::atomic<int> empty{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) empty += Faces::detect(image).empty() ? 1 : 0;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(24, empty.load());
}
