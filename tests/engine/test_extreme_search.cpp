// The extreme search: scales, the ladder, the size target and the gray page step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine_internal.h"
#include "extreme_search.h"
#include "test_files.h"
#include "trace.h"

namespace {

std::vector<uint8_t> noise_rgba(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> p(size_t{w} * h * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = i % 4 == 3 ? 255 : uint8_t(random());
    return p;
}

// Random blocks of 4 x 4 pixels in 64 colours: cheap to quantize, never tiny.
std::vector<uint8_t> blocky_rgba(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> colours(w / 4 + 1);
    std::vector<uint8_t> p(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        if (y % 4 == 0) {
            for (auto& c : colours) c = uint8_t(random() & 63);
        }
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t c = colours[x / 4];
            uint8_t* px = &p[(size_t{y} * w + x) * 4];
            px[0] = uint8_t((c & 3) * 85);
            px[1] = uint8_t(((c >> 2) & 3) * 85);
            px[2] = uint8_t((c >> 4) * 85);
            px[3] = 255;
        }
    }
    return p;
}

QVStrategy strategy() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

std::vector<int> attempt_scales(const qvtrace::Recording& rec, const char* name) {
    std::vector<int> scales;
    for (const auto& e : rec.candidates()) {
        if (e.encoder == name) scales.push_back(e.scale);
    }
    return scales;
}

}  // namespace

TEST(ExtremeSearch, ScalePlans) {
    struct Case {
        uint32_t w, h;
        bool webp;
        std::vector<uint32_t> scales;
    } cases[] = {
        // 28% of 1,000 pixels would be 280 < 320: the ladder stops at 34%.
        {1000, 800, false, {100, 85, 72, 60, 50, 42, 34}},
        {800, 1000, true, {100, 85, 72, 60, 50, 42, 34}},
        {1143, 500, false, {100, 85, 72, 60, 50, 42, 34, 28}},
        {400, 300, false, {100, 85}},
        {300, 300, false, {100}},
        // A WebP image beyond libwebp's side limit starts at 1,638,300 / 20,000 = 81%.
        {20000, 10000, true, {81, 68, 58, 48, 40, 34, 27, 22}},
        {16384, 100, true, {99, 84, 71, 59, 49, 41, 33, 27}},
        {16383, 100, true, {100, 85, 72, 60, 50, 42, 34, 28}},
        {20000, 10000, false, {100, 85, 72, 60, 50, 42, 34, 28}},
    };
    for (const Case& c : cases) {
        uint32_t scales[QV_EXTREME_LADDER_STEPS];
        const size_t n = extreme_scale_plan(c.w, c.h, c.webp, scales);
        EXPECT_EQ(c.scales, std::vector<uint32_t>(scales, scales + n))
            << c.w << "x" << c.h << " webp " << c.webp;
    }
}

TEST(ExtremeSearch, LadderOfAThousandPixelImageStopsBeforeTwentyEightPercent) {
    const uint32_t w = 1000, h = 800;
    std::vector<uint8_t> pixels = blocky_rgba(w, h, 3);
    const QVImage image{pixels.data(), w, h};
    const QVStrategy s = strategy();
    qvtrace::Recording rec;
    // An original of 10 bytes: the target of 1 byte never fits.
    QVBuffer out = encode_png_extreme(&image, 10, &s);
    EXPECT_EQ((std::vector<int>{100, 85, 72, 60, 50, 42, 34}), attempt_scales(rec, "extreme_png"));
    // The smallest attempt is the result.
    size_t smallest = SIZE_MAX;
    for (const auto& e : rec.candidates()) {
        if (e.encoder == "extreme_png" && e.size > 0 && e.size < smallest) smallest = e.size;
    }
    EXPECT_EQ(smallest, out.size);
    qv_free(out.data);
}

TEST(ExtremeSearch, TargetZeroReturnsTheFirstFullScaleAttempt) {
    const uint32_t w = 600, h = 500;
    std::vector<uint8_t> pixels = blocky_rgba(w, h, 5);
    const QVImage image{pixels.data(), w, h};
    const QVStrategy s = strategy();
    for (bool webp : {false, true}) {
        SCOPED_TRACE(webp);
        qvtrace::Recording rec;
        QVBuffer out = search_extreme(&image, 0, webp, nullptr, 0, &s);
        EXPECT_EQ(std::vector<int>{100}, attempt_scales(rec, webp ? "extreme_webp" : "extreme_png"));
        ASSERT_GT(out.size, 0u);
        QVImage decoded{nullptr, 0, 0};
        ASSERT_EQ(QV_DECODE_OK,
                  (webp ? decode_webp_memory : decode_png_memory)(out.data, out.size, &decoded));
        EXPECT_EQ(w, decoded.width);
        EXPECT_EQ(h, decoded.height);
        qv_free(decoded.rgba);
        qv_free(out.data);
    }
}

TEST(ExtremeSearch, FirstFitEndsTheSearch) {
    const uint32_t w = 700, h = 600;
    std::vector<uint8_t> pixels = noise_rgba(w, h, 9);
    const QVImage image{pixels.data(), w, h};
    const QVStrategy s = strategy();

    // Find the sizes at each scale, then aim between the 72% and the 60% files.
    std::vector<uint64_t> sizes;
    {
        qvtrace::Recording rec;
        QVBuffer all = search_extreme(&image, 1, true, nullptr, 0, &s);
        qv_free(all.data);
        for (const auto& e : rec.candidates()) {
            if (e.encoder == "extreme_webp") sizes.push_back(e.size);
        }
    }
    ASSERT_GE(sizes.size(), 4u);
    ASSERT_LT(sizes[3], sizes[2]);
    qvtrace::Recording rec;
    QVBuffer out = search_extreme(&image, sizes[3], true, nullptr, 0, &s);
    EXPECT_EQ((std::vector<int>{100, 85, 72, 60}), attempt_scales(rec, "extreme_webp"));
    EXPECT_EQ(sizes[3], out.size);
    qv_free(out.data);
}

TEST(ExtremeSearch, TransparentPngStartsFromSnappedAlpha) {
    const uint32_t w = 200, h = 150;
    std::vector<uint8_t> pixels = qvtest::gradient_rgba(w, h, true);
    const QVImage image{pixels.data(), w, h};
    const QVStrategy s = strategy();
    QVBuffer out = search_extreme(&image, 10000000, false, nullptr, 0, &s);
    QVImage decoded{nullptr, 0, 0};
    ASSERT_EQ(QV_DECODE_OK, decode_png_memory(out.data, out.size, &decoded));
    ASSERT_EQ(w, decoded.width);
    for (size_t i = 3; i < size_t{w} * h * 4; i += 4) ASSERT_EQ(0, decoded.rgba[i] % 17) << i;
    qv_free(decoded.rgba);
    qv_free(out.data);
}

TEST(ExtremeSearch, GrayPageEndsInGrayDocumentModeUnlessFacesAreGiven) {
    // Too small for the ladder (85% of 360 is below 320 pixels): the smallest file
    // is at full size, where the page qualifies for gray document mode.
    const uint32_t w = 360, h = 300;
    std::vector<uint8_t> pixels = qvtest::gray_text_page_rgba(w, h);
    const QVImage image{pixels.data(), w, h};
    const QVStrategy s = strategy();
    auto gray_tries = [](const qvtrace::Recording& rec, bool webp = false) {
        std::vector<int> settings;
        for (const auto& e : rec.candidates()) {
            if (e.encoder == (webp ? "gray_webp" : "gray_png")) settings.push_back(e.setting);
        }
        return settings;
    };
    for (bool webp : {false, true}) {
        SCOPED_TRACE(webp);
        qvtrace::Recording rec;
        QVBuffer out = search_extreme(&image, 1, webp, nullptr, 0, &s);
        const std::vector<int> tries = gray_tries(rec, webp);
        // The gray_extreme counts (8, 5); small WebP pages also the middle count 7
        // and a third boundary variant.
        if (webp) {
            EXPECT_EQ((std::vector<int>{80, 81, 82, 50, 51, 52, 70, 71, 72}), tries);
        } else {
            EXPECT_EQ((std::vector<int>{80, 81, 50, 51}), tries);
        }
        // The result is the smaller of the extreme attempt and the gray rendition.
        uint64_t smallest = UINT64_MAX;
        for (const auto& e : rec.candidates()) {
            if (e.size > 0 && e.size < smallest && e.encoder != "webp_lossless") smallest = e.size;
        }
        EXPECT_GT(out.size, 0u);
        EXPECT_LE(out.size, smallest);
        qv_free(out.data);
    }
    {
        // Nothing fits 1 byte, but with a face the gray step is skipped.
        const QVFaceRegion face{100, 100, 200, 200};
        qvtrace::Recording rec;
        QVBuffer out = search_extreme(&image, 1, false, &face, 1, &s);
        EXPECT_TRUE(gray_tries(rec).empty());
        qv_free(out.data);
    }
    {
        // Without a target there is no gray step either.
        qvtrace::Recording rec;
        QVBuffer out = search_extreme(&image, 0, false, nullptr, 0, &s);
        EXPECT_TRUE(gray_tries(rec).empty());
        qv_free(out.data);
    }
}
