// Extreme WebP: the extreme search with WebP output and the target
// floor(3 * original size / 100).
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <string>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "test_files.h"
#include "trace.h"
#include "webp_search.h"

namespace {

using qvtest::Owned;

std::vector<int> scales(const qvtrace::Recording& rec) {
    std::vector<int> out;
    for (const auto& e : rec.candidates())
        if (e.encoder == "extreme_webp") out.push_back(e.scale);
    return out;
}

}  // namespace

TEST(WebpExtreme, TheExtremeSearchAtThreePercentOfTheOriginal) {
    QVStrategy strategy;
    qv_default_strategy(&strategy);
    std::vector<uint8_t> px = qvtest::grainy_rgba(400, 300, 21, 8);
    const QVImage photo{px.data(), 400, 300};
    {
        // 3% of 1,000,000 bytes is 30,000: the quality-50 file at full size fits.
        qvtrace::Recording rec;
        Owned out(encode_webp_extreme(&photo, 1000000, &strategy));
        EXPECT_EQ(std::vector<int>{100}, scales(rec));
        ASSERT_GT(out.size(), 0u);
        EXPECT_LE(out.size(), 30000u);
        int w = 0, h = 0;
        ASSERT_TRUE(WebPGetInfo(out.buf.data, out.size(), &w, &h));
        EXPECT_EQ(400, w);
        EXPECT_EQ(300, h);
    }
    {
        // 3% of 100 bytes fits nothing: the scales down to 320 pixels on the long
        // side (100 and 85 of 400), and the smallest file.
        qvtrace::Recording rec;
        Owned out(encode_webp_extreme(&photo, 100, &strategy));
        EXPECT_EQ((std::vector<int>{100, 85}), scales(rec));
        size_t smallest = 0;
        for (const auto& e : rec.candidates())
            if (e.encoder == "extreme_webp" && (smallest == 0 || e.size < smallest)) smallest = e.size;
        EXPECT_EQ(smallest, out.size());
        Owned again(encode_webp_extreme_default(&photo, 100));
        EXPECT_EQ(out.size(), again.size()) << "the built-in parameters are the default strategy";
    }
}
