// The acceptance test: the comparison's alpha rules, the global tests at each
// level, the block pass and the per-thread hook.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "metric.h"
#include "metric_kernels.h"
#include "test_files.h"
#include "thread_allowance.h"

namespace {

struct Img {
    uint32_t w, h;
    std::vector<uint8_t> px;
    Img(uint32_t w_, uint32_t h_, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0, uint8_t a = 255)
        : w(w_), h(h_), px(size_t(w_) * h_ * 4) {
        for (size_t i = 0; i < size_t(w) * h; ++i) set(uint32_t(i % w), uint32_t(i / w), r, g, b, a);
    }
    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    void gray(uint32_t x, uint32_t y, uint8_t v) { set(x, y, v, v, v, 255); }
    QVImage image() { return QVImage{px.data(), w, h}; }
};

QVComparison compare(Img& o, Img& c, bool semi) {
    QVImage oi = o.image();
    QVComparison r;
    std::memset(&r, 0xAB, sizeof r);  // compare_images must overwrite everything
    compare_images(&r, &oi, c.px.data(), semi);
    return r;
}

bool accept(Img& o, Img& c, QVQuality level) {
    QVImage oi = o.image(), ci = c.image();
    return accept_candidate(&oi, &ci, level);
}

bool accept_limits(Img& o, Img& c, bool semi, QVAcceptLimits limits) {
    QVImage oi = o.image();
    return accept_with_limits(&oi, c.px.data(), semi, &limits);
}

const QVAcceptLimits kZeroLimits = {0, 0.0, 0};
const QVAcceptLimits kLooseLimits = {100, 100.0, 100};

bool same_sums(const QVComparison& a, const QVComparison& b) {
    return a.rgb_sse == b.rgb_sse && a.luma_sse == b.luma_sse && a.premul_sse == b.premul_sse &&
           a.pixels == b.pixels && a.edges == b.edges && a.lost_edges == b.lost_edges &&
           a.semi_samples == b.semi_samples && a.big_errors == b.big_errors && a.invalid == b.invalid;
}

bool all_sums_zero(const QVComparison& c) {
    return c.rgb_sse == 0 && c.luma_sse == 0 && c.premul_sse == 0 && c.pixels == 0 && c.edges == 0 &&
           c.lost_edges == 0 && c.semi_samples == 0 && c.big_errors == 0;
}

// Restores the calling thread's hook when a test ends.
struct HookGuard {
    QVMetricHook saved;
    explicit HookGuard(QVMetricHook h) : saved(set_metric_override(h)) {}
    ~HookGuard() { set_metric_override(saved); }
};

}  // namespace

TEST(Metric, IdenticalImagesPassEveryLevel) {
    Img photo(40, 37);
    auto g = qvtest::gradient_rgba(40, 37, true);
    photo.px = g;
    Img transparent(20, 20, 0, 0, 0, 0);
    for (Img* img : {&photo, &transparent}) {
        Img copy = *img;
        for (QVQuality level : {0, 1, 2, 7}) EXPECT_TRUE(accept(*img, copy, level)) << level;
        EXPECT_TRUE(accept_limits(*img, copy, false, kZeroLimits));
        EXPECT_TRUE(accept_limits(*img, copy, true, kZeroLimits));
    }
    QVComparison c = compare(transparent, transparent, false);
    EXPECT_FALSE(c.invalid);
    EXPECT_TRUE(all_sums_zero(c));
}

TEST(Metric, AlphaRulesByMode) {
    struct Case {
        uint8_t original_alpha, candidate_alpha;
        bool semi, invalid;
    } cases[] = {
        {128, 128, false, false}, {128, 129, false, true}, {255, 254, false, true}, {0, 1, false, true},
        {128, 120, true, false},  {128, 136, true, false}, {128, 119, true, true},  {128, 137, true, true},
        {128, 255, true, true},   {128, 0, true, true},    {255, 250, true, true},  {0, 3, true, true},
        {5, 1, true, false},      {250, 254, true, false},
    };
    for (const auto& c : cases) {
        Img o(3, 2, 90, 60, 30, 255), k(3, 2, 90, 60, 30, 255);
        o.set(1, 1, 90, 60, 30, c.original_alpha);
        k.set(1, 1, 90, 60, 30, c.candidate_alpha);
        QVComparison r = compare(o, k, c.semi);
        EXPECT_EQ(c.invalid, r.invalid)
            << int(c.original_alpha) << "->" << int(c.candidate_alpha) << " semi " << c.semi;
        if (r.invalid) {
            EXPECT_TRUE(all_sums_zero(r));
            EXPECT_FALSE(accept_limits(o, k, c.semi, kLooseLimits));
        }
    }
}

TEST(Metric, InvalidComparisonClearsEarlierSums) {
    Img o(4, 4, 10, 10, 10), c(4, 4, 200, 200, 200);  // large errors first...
    o.set(3, 3, 10, 10, 10, 255);
    c.set(3, 3, 200, 200, 200, 7);  // ...then an alpha change in the last pixel
    QVComparison r = compare(o, c, false);
    EXPECT_TRUE(r.invalid);
    EXPECT_TRUE(all_sums_zero(r));
}

TEST(Metric, TransparentPixelsCountOnlyInTheBlockPass) {
    Img o(4, 4, 50, 60, 70), c(4, 4, 50, 60, 70);
    o.set(2, 2, 0, 0, 0, 0);
    c.set(2, 2, 255, 255, 255, 0);
    QVComparison r = compare(o, c, false);
    EXPECT_EQ(15u, r.pixels);
    EXPECT_EQ(0u, r.rgb_sse);
    EXPECT_EQ(0u, r.luma_sse);
    EXPECT_TRUE(accept_limits(o, c, false, kZeroLimits));
    // The block pass takes luma from R, G, B without alpha: a 255 change in a
    // 16-pixel block is far above 16 * 14^2.
    EXPECT_FALSE(accept(o, c, QV_QUALITY_BALANCED));
}

TEST(Metric, UniformShiftOfElevenPassesExtremeOnly) {
    Img o(48, 40), c(48, 40);
    auto g = qvtest::gradient_rgba(48, 40);
    for (size_t i = 0; i < g.size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) {
            o.px[i + ch] = static_cast<uint8_t>(g[i + ch] * 244 / 255);
            c.px[i + ch] = static_cast<uint8_t>(o.px[i + ch] + 11);
        }
    }
    QVComparison r = compare(o, c, false);
    EXPECT_EQ(r.pixels * 121, r.luma_sse);  // luma moves by exactly 11
    EXPECT_TRUE(accept(o, c, QV_QUALITY_EXTREME));
    EXPECT_FALSE(accept(o, c, QV_QUALITY_BALANCED));
    EXPECT_FALSE(accept(o, c, QV_QUALITY_LOSSLESS));
    EXPECT_FALSE(accept(o, c, 7));  // treated as balanced
    // The luma limit is what rejects it at balanced: colour alone (RMSE 11 > 10)
    // would too, so check the luma test on its own.
    EXPECT_TRUE(accept_limits(o, c, false, QVAcceptLimits{17, 11.0, 18}));
    EXPECT_FALSE(accept_limits(o, c, false, QVAcceptLimits{17, 10.99, 18}));
    EXPECT_FALSE(accept_limits(o, c, false, QVAcceptLimits{17, 7.0, 18}));
}

TEST(Metric, SoftenedBorderIsLostBelowSeventyPercent) {
    for (auto [step, lost] : {std::pair{178, true}, std::pair{179, false}, std::pair{255, false}}) {
        Img o(8, 5), c(8, 5);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 4; x < 8; ++x) {
                o.gray(x, y, 255);
                c.gray(x, y, static_cast<uint8_t>(step));
            }
        QVComparison r = compare(o, c, false);
        EXPECT_EQ(5u, r.edges);
        EXPECT_EQ(lost ? 5u : 0u, r.lost_edges) << step;
    }
    // A reversed step is lost whatever its size.
    Img o(2, 1), c(2, 1);
    o.gray(1, 0, 200);
    c.gray(0, 0, 200);
    QVComparison r = compare(o, c, false);
    EXPECT_EQ(1u, r.edges);
    EXPECT_EQ(1u, r.lost_edges);
}

TEST(Metric, EdgesUsePremultipliedNeighbours) {
    // A white pixel next to a transparent one is an edge of 255 in the global pass.
    Img o(2, 2, 255, 255, 255), c(2, 2, 255, 255, 255);
    o.set(0, 0, 255, 255, 255, 0);
    c.set(0, 0, 255, 255, 255, 0);
    QVComparison r = compare(o, c, false);
    EXPECT_EQ(3u, r.pixels);
    EXPECT_EQ(2u, r.edges);  // (1,0) against its left, (0,1) against its upper neighbour
    EXPECT_EQ(0u, r.lost_edges);
}

TEST(Metric, BlockAreasOfA33x33Image) {
    // One changed gray pixel in each of the four blocks (areas 1024, 32, 32, 1).
    // Balanced block luma limit 14: a block of area A rejects a change d when
    // d^2 > A * 196, so the largest passing change shows the block's area.
    struct Case {
        uint32_t x, y;
        int passes, fails;
    } cases[] = {{0, 0, 200, -1}, {32, 5, 79, 80}, {5, 32, 79, 80}, {32, 32, 14, 15}};
    for (const auto& k : cases) {
        for (int d : {k.passes, k.fails}) {
            if (d < 0) continue;
            Img o(33, 33, 40, 40, 40), c(33, 33, 40, 40, 40);
            c.gray(k.x, k.y, static_cast<uint8_t>(40 + d));
            EXPECT_EQ(d == k.passes, accept(o, c, QV_QUALITY_BALANCED)) << k.x << "," << k.y << " d " << d;
            // The global tests alone pass all of these.
            EXPECT_TRUE(accept_limits(o, c, false, level_limits(QV_QUALITY_BALANCED)->global));
        }
    }
}

TEST(Metric, BlockLostEdgesNeedSixteenEdges) {
    // Rows of a 64-wide image: in block 0 a step of 100 at x = 16 that the
    // candidate softens to 60 (lost); block 1 holds many kept edges so that the
    // global lost-edge share stays low. 15 rows: 15 lost of 15 passes; 16 rows fail.
    for (auto [rows, passes] : {std::pair{15u, true}, std::pair{16u, false}}) {
        Img o(64, rows), c(64, rows);
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                uint8_t v = x < 16 ? 100 : x < 32 ? 200 : ((x & 1) ? 255 : 0);
                o.gray(x, y, v);
                c.gray(x, y, v);
            }
            c.gray(16, y, 160);
        }
        QVComparison r = compare(o, c, false);
        ASSERT_LE(100 * r.lost_edges, 10 * r.edges);
        EXPECT_EQ(passes, accept(o, c, QV_QUALITY_BALANCED)) << rows;
    }
}

TEST(Metric, SemiTransparentTests) {
    // 10 or 100 pixels of alpha 128; one of them has R moved by 80: 2 big
    // errors (over black and over white, both 40). 2 of 60 samples is more than
    // 1%; 2 of 600 is not.
    for (auto [n, passes] : {std::pair{10u, false}, std::pair{100u, true}}) {
        Img o(n, 1, 100, 100, 100, 128), c(n, 1, 100, 100, 100, 128);
        c.set(0, 0, 180, 100, 100, 128);
        QVComparison r = compare(o, c, true);
        EXPECT_EQ(6u * n, r.semi_samples);
        EXPECT_EQ(2u, r.big_errors);
        EXPECT_EQ(3200u, r.premul_sse);
        EXPECT_EQ(1600u, r.rgb_sse);
        EXPECT_EQ(passes, accept_limits(o, c, true, kLooseLimits)) << n;
    }
    // Premultiplied error above 64 per sample: +20 on every channel gives
    // k = w = -10 (100 per value); +15 gives -7 (49 per value).
    for (auto [shift, passes] : {std::pair{20, false}, std::pair{15, true}}) {
        Img o(6, 6, 100, 100, 100, 128), c(6, 6, 100 + shift, 100 + shift, 100 + shift, 128);
        QVComparison r = compare(o, c, true);
        EXPECT_EQ(0u, r.big_errors);
        EXPECT_EQ(passes, accept_limits(o, c, true, kLooseLimits)) << shift;
    }
    // Outside semi-transparent mode the same pixels count premultiplied colour only.
    Img o(2, 1, 100, 100, 100, 128), c(2, 1, 120, 100, 100, 128);
    QVComparison r = compare(o, c, false);
    EXPECT_EQ(0u, r.semi_samples);
    EXPECT_EQ(0u, r.premul_sse);
    EXPECT_EQ(2u * 100u, r.rgb_sse);  // (100*128 - 120*128) / 255 = -10, twice
}

namespace {
int g_hook_calls = 0;
bool g_hook_saw_zeroed = false;

int perfect_hook(const QVImage*, const uint8_t*, bool, QVComparison* out) {
    ++g_hook_calls;
    QVComparison zero = {};
    g_hook_saw_zeroed = std::memcmp(out, &zero, sizeof zero) == 0;
    out->pixels = 1;
    return 1;
}
int declining_hook(const QVImage*, const uint8_t*, bool, QVComparison*) {
    ++g_hook_calls;
    return 0;
}
int semi_breach_hook(const QVImage*, const uint8_t*, bool, QVComparison* out) {
    out->semi_samples = 6;
    out->premul_sse = 6 * 64 + 1;
    return 1;
}
}  // namespace

TEST(Metric, HookReplacesTheGlobalComparisonOnItsThreadOnly) {
    Img o(8, 8, 10, 10, 10), bad(8, 8, 250, 250, 250);
    ASSERT_FALSE(accept_limits(o, bad, false, kLooseLimits));
    {
        HookGuard guard(perfect_hook);
        g_hook_calls = 0;
        EXPECT_TRUE(accept_limits(o, bad, false, kLooseLimits));
        EXPECT_EQ(1, g_hook_calls);
        EXPECT_TRUE(g_hook_saw_zeroed);
        // The block pass still looks at the pixels.
        EXPECT_FALSE(accept(o, bad, QV_QUALITY_EXTREME));
        // Images of different sizes are refused before any comparison.
        Img small(4, 8, 10, 10, 10);
        g_hook_calls = 0;
        EXPECT_FALSE(accept(o, small, QV_QUALITY_EXTREME));
        EXPECT_EQ(0, g_hook_calls);
        // Another thread has its own, empty slot.
        bool other = true;
        std::thread t([&] { other = accept_limits(o, bad, false, kLooseLimits); });
        t.join();
        EXPECT_FALSE(other);
        EXPECT_EQ(perfect_hook, set_metric_override(perfect_hook));
    }
    {
        HookGuard guard(declining_hook);
        g_hook_calls = 0;
        EXPECT_FALSE(accept_limits(o, bad, false, kLooseLimits));
        EXPECT_EQ(1, g_hook_calls);
    }
    {
        // Semi-transparent fields filled by a hook are judged even by accept_candidate.
        HookGuard guard(semi_breach_hook);
        Img same = o;
        EXPECT_FALSE(accept(o, same, QV_QUALITY_EXTREME));
    }
    EXPECT_EQ(nullptr, set_metric_override(nullptr));
}

TEST(Metric, LevelTable) {
    struct Row {
        QVQuality level;
        uint32_t rgb;
        double luma;
        uint32_t lost, block_luma, block_rgb, block_lost;
    } rows[] = {{2, 7, 4.0, 5, 10, 15, 20},
                {0, 10, 7.0, 10, 14, 21, 28},
                {1, 17, 11.0, 18, 22, 33, 45},
                {3, 10, 7.0, 10, 14, 21, 28},
                {-1, 10, 7.0, 10, 14, 21, 28}};
    for (const auto& r : rows) {
        const QVLevelLimits* l = level_limits(r.level);
        EXPECT_EQ(r.rgb, l->global.max_rgb_rmse);
        EXPECT_EQ(r.luma, l->global.max_luma_rmse);
        EXPECT_EQ(r.lost, l->global.max_lost_edge_pct);
        EXPECT_EQ(r.block_luma, l->block_luma_rmse);
        EXPECT_EQ(r.block_rgb, l->block_rgb_rmse);
        EXPECT_EQ(r.block_lost, l->block_lost_edge_pct);
    }
}

// A comparison large enough to be summed in bands of rows, with an engine call's
// allowance of 1, 2 or 3 threads: the same sums, edges across the borders of the
// bands included, and the same invalid verdict wherever the alpha rule breaks.
TEST(Metric, BandedComparisonGivesTheSumsOfTheWholeImage) {
    const uint32_t w = 600, h = 500;  // 300,000 pixels: banded from 262,144 on
    Img o(w, h), c(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) % 251);
            const uint8_t a = (x + y) % 97 == 0 ? 0 : (x * y) % 89 == 0 ? 120 : 255;
            o.set(x, y, v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), a);
            // Edges of the original flattened in the candidate near every band border.
            const bool near_border =
                (y >= 160 && y <= 170) || (y >= 245 && y <= 255) || (y >= 328 && y <= 338);
            const uint8_t cv = near_border ? 128 : static_cast<uint8_t>(v ^ 3);
            c.set(x, y, cv, static_cast<uint8_t>(255 - cv), static_cast<uint8_t>(v / 2), a);
        }
    }
    for (bool semi : {false, true}) {
        QVComparison whole;
        {
            const ThreadAllowance one(1);
            whole = compare(o, c, semi);
        }
        ASSERT_FALSE(whole.invalid);
        ASSERT_GT(whole.edges, 0u);
        ASSERT_GT(whole.lost_edges, 0u);
        for (uint32_t threads : {2u, 3u}) {
            const ThreadAllowance allowance(threads);
            EXPECT_TRUE(same_sums(whole, compare(o, c, semi))) << threads << " threads, semi " << semi;
        }
    }
    // An alpha change in the last band only: invalid, with every sum cleared.
    c.set(w - 1, h - 1, 1, 2, 3, 17);
    for (uint32_t threads : {1u, 3u}) {
        const ThreadAllowance allowance(threads);
        const QVComparison r = compare(o, c, false);
        EXPECT_TRUE(r.invalid) << threads;
        EXPECT_TRUE(all_sums_zero(r)) << threads;
    }
}

// A palette candidate judged from its indices and entries decides as the same
// candidate judged from its pixels, with and without a hook on the thread.
TEST(Metric, PaletteCandidateIsJudgedAsItsPixels) {
    const uint32_t w = 64, h = 48;
    Img o(w, h);
    std::vector<uint8_t> indices(size_t{w} * h);
    uint8_t entries[256][4] = {};
    for (int e = 0; e < 256; ++e) {
        entries[e][0] = static_cast<uint8_t>(e);
        entries[e][1] = static_cast<uint8_t>(255 - e);
        entries[e][2] = static_cast<uint8_t>(e * 3);
        entries[e][3] = e < 4 ? static_cast<uint8_t>(e * 80) : 255;
    }
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const int e = (x * 5 + y * 3) % 256;
            indices[size_t{y} * w + x] = static_cast<uint8_t>(e);
            const uint8_t* p = entries[e];
            const int shift = (x + y) % 5;  // the original is near its entry, not on it
            o.set(x, y, static_cast<uint8_t>(p[0] ^ shift), p[1], static_cast<uint8_t>(p[2] ^ (shift >> 1)),
                  p[3]);
        }
    }
    Img c(w, h);
    for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&c.px[i * 4], entries[indices[i]], 4);
    QVImage oi = o.image();
    const QVAcceptLimits limits[] = {kZeroLimits, {1, 1.0, 0}, {2, 2.0, 5}, kLooseLimits};
    for (bool semi : {false, true}) {
        for (const QVAcceptLimits& l : limits) {
            EXPECT_EQ(accept_with_limits(&oi, c.px.data(), semi, &l),
                      accept_palette_with_limits(&oi, indices.data(), entries, semi, &l))
                << semi << " " << l.max_rgb_rmse;
        }
    }
    // A hook judges the built pixels.
    HookGuard hook([](const QVImage*, const uint8_t*, bool, QVComparison* out) {
        out->invalid = true;
        return 1;
    });
    EXPECT_FALSE(accept_palette_with_limits(&oi, indices.data(), entries, false, &kLooseLimits));
}

// The row loops that take eight opaque pixels at a time against the loop that
// takes every pixel on its own (the one used without working space): the same
// sums for pixel and palette candidates in both modes, over widths around the
// eight-pixel steps, runs of opaque pixels broken by transparent and
// semi-transparent ones, the largest differences (rows wide enough for the
// sums of one lane to pass 32 bits), and an alpha break inside a run.
TEST(Metric, RowLoopsGiveThePerPixelSums) {
    std::mt19937 rng(41);
    uint8_t entries[256][4];
    for (int e = 0; e < 256; ++e) {
        for (int k = 0; k < 3; ++k) entries[e][k] = static_cast<uint8_t>(rng());
        entries[e][3] = e < 8 ? static_cast<uint8_t>(e * 36) : 255;
    }
    struct Shape {
        uint32_t w, h;
        int mix;  // 0 all opaque, 1 some pixels not opaque, 2 largest differences
    };
    const Shape shapes[] = {{1, 3, 0},  {7, 5, 1},   {8, 4, 0},      {9, 9, 1},  {16, 3, 1},
                            {17, 6, 0}, {67, 23, 1}, {180000, 2, 2}, {33, 31, 2}};
    for (const Shape& shape : shapes) {
        const size_t n = size_t{shape.w} * shape.h;
        std::vector<uint8_t> original(n * 4), pixels(n * 4), indices(n);
        for (size_t i = 0; i < n; ++i) {
            uint8_t e = static_cast<uint8_t>(8 + rng() % 248);
            if (shape.mix == 1 && rng() % 7 == 0) e = static_cast<uint8_t>(rng() % 8);
            if (shape.mix == 2) e = static_cast<uint8_t>(8 + (i % 2));
            indices[i] = e;
            std::memcpy(&pixels[i * 4], entries[e], 4);
            for (int k = 0; k < 3; ++k) {
                const int moved = entries[e][k] + int(rng() % 61) - 30;
                original[i * 4 + k] = static_cast<uint8_t>(moved < 0 ? 0 : moved > 255 ? 255 : moved);
            }
            if (shape.mix == 2) {
                for (int k = 0; k < 3; ++k) original[i * 4 + k] = static_cast<uint8_t>(255 - entries[e][k]);
            }
            original[i * 4 + 3] = entries[e][3];
        }
        entries[8][0] = entries[8][1] = entries[8][2] = 0;
        entries[9][0] = entries[9][1] = entries[9][2] = 255;
        for (size_t i = 0; i < n; ++i) std::memcpy(&pixels[i * 4], entries[indices[i]], 4);
        if (shape.mix == 2) {
            for (size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k)
                    original[i * 4 + k] = static_cast<uint8_t>(255 - pixels[i * 4 + k]);
        }
        std::vector<int> rows(size_t{shape.w} * 4);
        for (bool semi : {false, true}) {
            for (uint32_t first : {0u, shape.h / 2}) {
                QVComparison direct, loop, direct_palette, loop_palette;
                metric_global_rows(&direct, original.data(), pixels.data(), shape.w, first, shape.h, semi,
                                   nullptr);
                metric_global_rows(&loop, original.data(), pixels.data(), shape.w, first, shape.h, semi,
                                   rows.data());
                metric_global_palette_rows(&direct_palette, original.data(), indices.data(), entries, shape.w,
                                           first, shape.h, semi, nullptr);
                metric_global_palette_rows(&loop_palette, original.data(), indices.data(), entries, shape.w,
                                           first, shape.h, semi, rows.data());
                const std::string what = std::to_string(shape.w) + "x" + std::to_string(shape.h) + " semi " +
                                         std::to_string(semi) + " from " + std::to_string(first);
                EXPECT_FALSE(direct.invalid) << what;
                EXPECT_GT(direct.pixels, 0u) << what;
                EXPECT_TRUE(same_sums(direct, loop)) << what;
                EXPECT_TRUE(same_sums(direct, direct_palette)) << what;
                EXPECT_TRUE(same_sums(direct, loop_palette)) << what;
                // Past 2^32 in a lane of eight: the lane sums were added up on the way.
                if (shape.mix == 2) {
                    EXPECT_EQ(loop.rgb_sse, uint64_t{shape.h - first} * shape.w * 3 * 255 * 255);
                }
            }
        }
        // The candidate's alpha changed inside a run of opaque pixels.
        const size_t at = n / 2;
        if (original[at * 4 + 3] == 255) {
            pixels[at * 4 + 3] = 254;
            QVComparison r;
            metric_global_rows(&r, original.data(), pixels.data(), shape.w, 0, shape.h, false, rows.data());
            EXPECT_TRUE(r.invalid) << shape.w;
            EXPECT_TRUE(all_sums_zero(r)) << shape.w;
        }
    }
}
