// Gray document mode: which pages qualify, the level chooser, the boundary
// variants, the order of the renditions tried and the files written.
#include <gtest/gtest.h>

#include <png.h>
#include <webp/decode.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "gray_document.h"
#include "metric.h"
#include "test_files.h"
#include "trace.h"

namespace {

using qvtest::Owned;

// An opaque gray page of w x h pixels: `white` and `black` pixel counts, the rest
// at mid gray, laid out in rows so that there are edges to keep.
struct Page {
    // Declared before image because members initialise in declaration order and image points into
    // this buffer. Copying a Page would leave the copy's image pointing at the source's pixels, so
    // pages are handed on by reference.
    std::vector<uint8_t> px;
    QVImage image;
    Page(uint32_t w, uint32_t h, size_t white, size_t black, uint8_t mid = 128) : px(size_t(w) * h * 4) {
        const size_t n = size_t(w) * h;
        for (size_t i = 0; i < n; ++i) {
            // The middle bound reduces to n - white, so pixels run black, mid, white. With n =
            // 10,000, 7,000 white and 100 black, indexes 0 to 99 are black, 100 to 2,999 mid and
            // the rest white.
            const uint8_t g = i < black ? 0 : i < black + (n - white - black) ? mid : 255;
            px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = g;
            px[i * 4 + 3] = 255;
        }
        image = QVImage{px.data(), w, h};
    }
    explicit Page(std::vector<uint8_t> rgba, uint32_t w, uint32_t h)
        : px(std::move(rgba)), image{px.data(), w, h} {}
};

// The order within a pair matters: the encoder tries the first count with its variants before the
// second.
const uint8_t kBalancedPair[2] = {5, 8};
const uint8_t kExtremePair[2] = {8, 5};
const uint8_t kFiveSix[2] = {5, 6};  // the middle count (6) is one of the pair

// Keeps the palette renditions only. The webp_lossless entries use setting for the effort, so
// mixing them in would corrupt the lists of level counts and variants compared below.
std::vector<qvtrace::Entry> gray_entries(const qvtrace::Recording& rec) {
    std::vector<qvtrace::Entry> out;
    for (const auto& e : rec.candidates())
        if (e.encoder == "gray_png" || e.encoder == "gray_webp") out.push_back(e);
    return out;
}

std::vector<int> settings(const std::vector<qvtrace::Entry>& entries) {
    std::vector<int> s;
    for (const auto& e : entries) s.push_back(e.setting);
    return s;
}

// Runs the level chooser and returns one channel per entry after checking that the entry is an
// opaque gray. The palette starts zeroed, so an entry the chooser left unwritten fails the alpha
// check.
std::vector<uint8_t> levels_of(const uint64_t histogram[256], int count, uint8_t lo, uint8_t hi) {
    QVPalette palette;
    std::memset(&palette, 0, sizeof palette);
    palette.count = count;
    choose_gray_levels(histogram, &palette, lo, hi);
    std::vector<uint8_t> levels;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(palette.entries[i][0], palette.entries[i][1]);
        EXPECT_EQ(palette.entries[i][0], palette.entries[i][2]);
        EXPECT_EQ(255, palette.entries[i][3]);
        levels.push_back(palette.entries[i][0]);
    }
    return levels;
}

// The level and squared error of a range, computed directly from the histogram.
int range_level(const uint64_t* c, int s, int e, int lo, int hi) {
    // The outer ranges take the limits whatever pixels they hold, so lo and hi are levels even
    // when no pixel has those values.
    if (s == 0) return lo;
    if (e == 255) return hi;
    uint64_t n = 0, sum = 0;
    for (int v = s; v <= e; ++v) n += c[v], sum += c[v] * v;
    // The mean rounds half up: one pixel at 10 and one at 11 give (21 + 1) / 2 = 11. An empty
    // range falls back to its start, which also avoids dividing by zero, and the clamp below
    // applies to both results.
    int l = n == 0 ? s : int((sum + n / 2) / n);
    return l < lo ? lo : l > hi ? hi : l;
}
uint64_t range_cost(const uint64_t* c, int s, int e, int lo, int hi) {
    // Signed, so that v - l may go negative; the square is non-negative before it is converted to
    // unsigned.
    const int64_t l = range_level(c, s, e, lo, hi);
    uint64_t cost = 0;
    for (int v = s; v <= e; ++v) cost += c[v] * uint64_t((v - l) * (v - l));
    return cost;
}

}  // namespace

TEST(GrayDocument, OnlyOpaqueGrayPagesWithWhiteAndBlackQualify) {
    // 100 x 100 = 10,000 pixels: 70% is 7,000 white pixels, 1% is 100 black ones.
    struct Case {
        const char* name;
        size_t white, black;
        int spoil;  // 0 none, 1 one colour pixel, 2 one semi-transparent pixel
        bool qualifies;
    } cases[] = {
        {"70% white, 1% black", 7000, 100, 0, true},
        {"69.99% white", 6999, 100, 0, false},
        {"69% white", 6900, 100, 0, false},
        {"0.99% black", 7000, 99, 0, false},
        {"all white", 10000, 0, 0, false},
        {"one colour pixel", 7000, 100, 1, false},
        {"one semi-transparent pixel", 7000, 100, 2, false},
    };
    for (const Case& c : cases) {
        Page page(100, 100, c.white, c.black);
        // The last pixel is white in each case, since white pixels are laid out last. Offset 2 is
        // its blue byte and offset 3 its alpha.
        uint8_t* last = &page.px[page.px.size() - 4];
        if (c.spoil == 1) last[2] = 254;
        if (c.spoil == 2) last[3] = 254;
        for (bool webp : {false, true}) {
            qvtrace::Recording rec;
            // A target of 0 bytes is one no file can fit, so the size of an early rendition cannot
            // end the run.
            Owned out(encode_gray_document(&page.image, 0, webp, kBalancedPair, false, nullptr));
            EXPECT_EQ(c.qualifies, out.size() > 0) << c.name << (webp ? " webp" : " png");
            // An unqualified page must be turned away before any gray rendition is recorded, not
            // merely end with an empty result.
            EXPECT_EQ(c.qualifies, !gray_entries(rec).empty()) << c.name << (webp ? " webp" : " png");
        }
    }
}

TEST(GrayDocument, LevelCountsAndVariantsInOrder) {
    Page page(qvtest::gray_text_page_rgba(240, 200), 240, 200);
    struct Case {
        const char* name;
        const uint8_t* pair;
        bool webp, extra;
        // For example, 52 is five levels with variant 2. Variant 2 and the middle count appear
        // only when webp and extra are both set; extra alone changes nothing for PNG. The middle
        // count rounds up: 8 and 5 give 7, while 5 and 6 give 6, which is already in the pair and
        // is not tried twice.
        std::vector<int> tried;  // level count * 10 + variant
        bool final_reencode;
    } cases[] = {
        {"balanced png", kBalancedPair, false, false, {50, 51, 80, 81}, false},
        {"balanced webp", kBalancedPair, true, false, {50, 51, 80, 81}, true},
        {"extreme png", kExtremePair, false, true, {80, 81, 50, 51}, false},
        {"extreme webp", kExtremePair, true, true, {80, 81, 82, 50, 51, 52, 70, 71, 72}, true},
        {"extreme webp, middle equals a count", kFiveSix, true, true, {50, 51, 52, 60, 61, 62}, true},
    };
    for (const Case& c : cases) {
        qvtrace::Recording rec;
        Owned out(encode_gray_document(&page.image, 0, c.webp, c.pair, c.extra, nullptr));
        ASSERT_GT(out.size(), 0u) << c.name;
        const auto gray = gray_entries(rec);
        EXPECT_EQ(c.tried, settings(gray)) << c.name;
        // The result is the smallest accepted file.
        uint64_t smallest = UINT64_MAX;
        // Size 0 marks a rejected candidate and must be skipped, or it would count as the
        // smallest.
        for (const auto& e : gray)
            if (e.size != 0 && e.size < smallest) smallest = e.size;
        const auto all = rec.candidates();
        const auto& last = all.back();
        if (c.final_reencode) {
            // The last encode is the slower lossless re-encode at effort 100.
            EXPECT_EQ("webp_lossless", last.encoder) << c.name;
            EXPECT_EQ(100, last.setting) << c.name;
            // The re-encode replaces the best rendition only when it was accepted and is smaller;
            // a rejected one, with size 0, is mapped to the maximum so that it cannot win.
            EXPECT_EQ(std::min<uint64_t>(smallest, last.size ? last.size : UINT64_MAX), out.size()) << c.name;
        } else {
            EXPECT_EQ(smallest, out.size()) << c.name;
        }
    }
}

TEST(GrayDocument, LargeWebpPagesGetNeitherExtraVariantsNorTheReencode) {
    // 2,000,001 pixels: just above the small WebP bound.
    Page page(qvtest::gray_text_page_rgba(2001, 1000), 2001, 1000);
    qvtrace::Recording rec;
    Owned out(encode_gray_document(&page.image, 0, true, kExtremePair, true, nullptr));
    ASSERT_GT(out.size(), 0u);
    EXPECT_EQ((std::vector<int>{80, 81, 50, 51}), settings(gray_entries(rec)));
    for (const auto& e : rec.candidates()) {
        if (e.encoder == "webp_lossless") {
            EXPECT_EQ(85, e.setting);
        }
    }
}

TEST(GrayDocument, StopsAtTheFirstFitAndOnCancel) {
    Page page(qvtest::gray_text_page_rgba(240, 200), 240, 200);
    {
        qvtrace::Recording rec;
        // Every accepted file fits a target of SIZE_MAX, so the search must end at the first
        // rendition that passes the acceptance test.
        Owned out(encode_gray_document(&page.image, SIZE_MAX, false, kBalancedPair, false, nullptr));
        const auto gray = gray_entries(rec);
        ASSERT_FALSE(gray.empty());
        EXPECT_GT(gray.back().size, 0u);
        for (size_t i = 0; i + 1 < gray.size(); ++i)
            EXPECT_EQ(0u, gray[i].size) << "only rejected ones before";
        EXPECT_EQ(gray.back().size, out.size());
    }
    {
        // Set before the call, on a page that yields files in the block above, so the empty
        // recording can only come from the cancel flag.
        std::atomic<uint8_t> cancel{1};
        for (bool webp : {false, true}) {
            qvtrace::Recording rec;
            Owned out(encode_gray_document(&page.image, 0, webp, kBalancedPair, true, &cancel));
            EXPECT_EQ(0u, out.size());
            EXPECT_TRUE(rec.candidates().empty()) << "nothing encoded";
        }
    }
}

TEST(GrayDocument, RenditionsAreSmallPalettePngsOrLosslessWebp) {
    Page page(qvtest::gray_text_page_rgba(240, 200), 240, 200);
    Owned png(encode_gray_document(&page.image, 0, false, kBalancedPair, false, nullptr));
    // The PNG signature takes 8 bytes and the IHDR chunk 25, 33 in all. Width and height end at
    // offset 23, which puts bit depth at 24 and colour type at 25.
    ASSERT_GT(png.size(), 33u);
    // IHDR: bit depth 4, colour type 3.
    EXPECT_EQ(4, png.buf.data[24]);
    EXPECT_EQ(3, png.buf.data[25]);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&img, png.buf.data, png.size()));
    // The output format is set between the two read calls: PNG_IMAGE_SIZE depends on it, and it
    // makes libpng expand the palette to the RGBA layout that the acceptance test is given.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, decoded.data(), 0, nullptr));
    const QVAcceptLimits limits = kGrayDocumentLimits;
    EXPECT_TRUE(accept_with_limits(&page.image, decoded.data(), false, &limits));
    bool has_black = false, has_white = false;
    for (size_t i = 0; i < decoded.size(); i += 4) {
        EXPECT_TRUE(decoded[i] == decoded[i + 1] && decoded[i] == decoded[i + 2]);
        has_black |= decoded[i] == 0;
        has_white |= decoded[i] == 255;
    }
    EXPECT_TRUE(has_black && has_white);

    Owned webp(encode_gray_document(&page.image, 0, true, kBalancedPair, false, nullptr));
    int w = 0, h = 0;
    uint8_t* px = WebPDecodeRGBA(webp.buf.data, webp.size(), &w, &h);
    // Must stop the test on failure, because the acceptance test below reads px. The later checks
    // do not return early, so WebPFree is always reached after a successful decode.
    ASSERT_NE(nullptr, px);
    EXPECT_EQ(240, w);
    EXPECT_EQ(200, h);
    EXPECT_TRUE(accept_with_limits(&page.image, px, false, &limits));
    WebPFree(px);
}

TEST(GrayDocument, TheCallingThreadsHookJudgesTheRenditions) {
    // The same counts qualify in the first test, so an empty result here is due to the hook and
    // not to the page.
    Page page(100, 100, 7000, 100);
    auto reject = [](const QVImage*, const uint8_t*, bool, QVComparison* out) -> int {
        out->invalid = true;
        return 1;
    };
    // The previous hook is put back before anything is checked, so a failing expectation cannot
    // leave the rejecting hook in place for later tests.
    QVMetricHook previous = set_metric_override(reject);
    Owned out(encode_gray_document(&page.image, 0, false, kBalancedPair, false, nullptr));
    set_metric_override(previous);
    EXPECT_EQ(0u, out.size());
}

TEST(GrayLevels, BlackAndWhiteAreAlwaysLevelsInDocumentMode) {
    uint64_t histogram[256] = {};
    // No pixel lies at 0 or 255, so the end levels cannot come from the data.
    for (int v = 100; v <= 150; ++v) histogram[v] = 10 + v % 7;
    const auto levels = levels_of(histogram, 5, 0, 255);
    EXPECT_EQ(0, levels.front());
    EXPECT_EQ(255, levels.back());
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i - 1], levels[i]);
}

TEST(GrayLevels, InnerLevelsAreLimitedToLoAndHi) {
    // Ink at 0 and 20, paper at 255; allowed levels 40 to 230. The range holding
    // the 20s has mean 20 and gets 40.
    uint64_t histogram[256] = {};
    histogram[0] = 50;
    histogram[20] = 500;
    histogram[255] = 5000;
    // Levels may repeat once they are clamped, unlike the strictly rising ones in the test above.
    EXPECT_EQ((std::vector<uint8_t>{40, 40, 230}), levels_of(histogram, 3, 40, 230));
}

TEST(GrayLevels, DynamicProgrammingFindsTheCheapestRanges) {
    // Against every partition of 0..255 into three ranges, smallest last start
    // first, then smallest middle start (the tie rule).
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint64_t>> counts;
        uint8_t lo, hi;
    } cases[] = {
        {"clusters", {{3, 40}, {60, 90}, {61, 30}, {120, 7}, {180, 300}, {254, 1000}}, 0, 255},
        {"rounding of the mean", {{10, 1}, {11, 1}, {200, 5}, {255, 50}, {0, 3}}, 0, 255},
        {"ink and paper limits", {{5, 9}, {70, 40}, {90, 41}, {150, 11}, {240, 500}}, 30, 220},
        {"empty histogram", {}, 0, 255},
    };
    for (const Case& c : cases) {
        uint64_t h[256] = {};
        for (auto [v, n] : c.counts) h[v] += n;
        uint64_t best = UINT64_MAX;
        int best_s1 = 0, best_s2 = 0;
        // The bounds leave at least one value in each range: s1 starts at 1 and stays below s2,
        // and s2 ends at 255.
        for (int s2 = 2; s2 <= 255; ++s2) {
            const uint64_t last = range_cost(h, s2, 255, c.lo, c.hi);
            for (int s1 = 1; s1 < s2; ++s1) {
                const uint64_t total =
                    range_cost(h, 0, s1 - 1, c.lo, c.hi) + range_cost(h, s1, s2 - 1, c.lo, c.hi) + last;
                // The strict comparison keeps the first of equal totals, so the loop order is the
                // tie rule; swapping the loops would change it. With an empty histogram every
                // total is 0, the first partition stays (s1 = 1, s2 = 2), and the middle level is
                // 1.
                if (total < best) best = total, best_s1 = s1, best_s2 = s2;
            }
        }
        const std::vector<uint8_t> expected = {
            c.lo, uint8_t(range_level(h, best_s1, best_s2 - 1, c.lo, c.hi)), c.hi};
        EXPECT_EQ(expected, levels_of(h, 3, c.lo, c.hi)) << c.name;
    }
}

TEST(GrayLevels, BoundaryVariants) {
    // The plain boundaries are the midpoints rounded down, 32, 96, 160 and 223, and a value equal
    // to a boundary goes to the lower level. Variant 1 adds 6 to the inner ones and takes 18 off
    // the last; variant 2 only takes 12 off the last.
    const uint8_t levels[5] = {0, 64, 128, 192, 255};
    uint8_t v0[256], v1[256], v2[256];
    gray_value_map(levels, 5, 0, v0);
    gray_value_map(levels, 5, 1, v1);
    gray_value_map(levels, 5, 2, v2);
    // Last boundary: 223 in variant 0, 205 in variant 1, 211 in variant 2; inner
    // boundaries 96 and 160 move to 102 and 166 in variant 1; the first stays 32.
    struct Case {
        int value;
        int i0, i1, i2;
    } cases[] = {{32, 0, 0, 0},  {33, 1, 1, 1},  {96, 1, 1, 1},  {97, 2, 1, 2},
                 {102, 2, 1, 2}, {103, 2, 2, 2}, {166, 3, 2, 3}, {167, 3, 3, 3},
                 {205, 3, 3, 3}, {206, 3, 4, 3}, {211, 3, 4, 3}, {212, 3, 4, 4},
                 {223, 3, 4, 4}, {224, 4, 4, 4}, {0, 0, 0, 0},   {255, 4, 4, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.i0, v0[c.value]) << c.value;
        EXPECT_EQ(c.i1, v1[c.value]) << c.value;
        EXPECT_EQ(c.i2, v2[c.value]) << c.value;
    }
    // Variant 1 sends more light grays to white.
    int white0 = 0, white1 = 0;
    // Counts the values above the last boundary: 224 to 255 is 32 values and 206 to 255 is 50.
    for (int v = 0; v < 256; ++v) white0 += v0[v] == 4, white1 += v1[v] == 4;
    EXPECT_EQ(32, white0);
    EXPECT_EQ(50, white1);

    // Shifted boundaries stay within [L_k, L_{k+1} - 1].
    const uint8_t close[5] = {0, 250, 252, 254, 255};
    uint8_t m[256];
    // The limits make each level value map to its own index. An unclamped boundary of 257 between
    // 250 and 252 would leave index 2 without any value.
    gray_value_map(close, 5, 1, m);
    EXPECT_EQ(0, m[125]);
    EXPECT_EQ(1, m[126]);  // (0 + 250) / 2 = 125
    EXPECT_EQ(1, m[251]);  // 251 + 6 lowered to 251
    EXPECT_EQ(2, m[252]);
    EXPECT_EQ(3, m[254]);  // 254 - 18 raised to 254
    EXPECT_EQ(4, m[255]);
}
