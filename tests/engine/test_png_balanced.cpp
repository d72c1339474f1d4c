// The balanced PNG search: its order of attempts (read from the candidate
// trace), the early return of a fitting result, the truecolour fallbacks, the
// alpha snap, block smoothing, and the whole path through qv_encode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_smoothing.h"
#include "engine_internal.h"
#include "engine_test_support.h"
#include "metric.h"
#include "png_balanced.h"
#include "png_palette.h"
#include "png_writer.h"
#include "screenshot_fixture.h"
#include "test_files.h"
#include "thread_allowance.h"
#include "trace.h"

namespace {

using qvtest::describe;
using qvtest::flat_picture;
using qvtest::Owned;
using qvtest::Picture;

// Strong per-pixel noise on a gradient: no palette of 256 colours passes.
Picture noisy_picture(uint32_t w, uint32_t h, uint8_t alpha = 255) {
    Picture p(w, h);
    std::vector<uint8_t> g = qvtest::gradient_rgba(w, h);
    uint32_t s = 12345;
    for (size_t i = 0; i < g.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            s = s * 1664525u + 1013904223u;
            p.px[i + k] = static_cast<uint8_t>(g[i + k] ^ ((s >> 24) & 0x3F));
        }
        p.px[i + 3] = alpha;
    }
    return p;
}

// Square blocks of random even colours, one channel in a hundred made odd: no
// palette passes, truecolour compresses well; posterized by 2 the file is a
// little smaller, by 4 clearly smaller.
Picture posterizable_blocks(uint32_t w, uint32_t h, uint32_t side) {
    Picture p(w, h);
    uint32_t s = 2024;
    for (uint32_t by = 0; by < h; by += side) {
        for (uint32_t bx = 0; bx < w; bx += side) {
            uint8_t colour[3];
            for (uint8_t& c : colour) {
                s = s * 1664525u + 1013904223u;
                const uint32_t r = s >> 16;
                c = static_cast<uint8_t>(((r & 0x7F) << 1) | (r % 100 == 0 ? 1 : 0));
            }
            for (uint32_t y = by; y < by + side && y < h; ++y) {
                for (uint32_t x = bx; x < bx + side && x < w; ++x)
                    p.set(x, y, colour[0], colour[1], colour[2], 255);
            }
        }
    }
    return p;
}

std::vector<uint8_t> decode(const QVBuffer& png) {
    return qvtest::engine_png_rgba(png.data, png.size);
}

// The search's own attempts (the writer's entries have scale 0).
std::vector<qvtrace::Entry> attempts(const qvtrace::Recording& rec) {
    std::vector<qvtrace::Entry> out;
    for (const auto& e : rec.candidates()) {
        if (e.scale == 100) out.push_back(e);
    }
    return out;
}

// The original size whose balanced target is exactly t: ceil(10t/3).
size_t original_for_target(size_t t) {
    return (10 * t + 2) / 3;
}

}  // namespace

TEST(BalancedPng, KeepSmaller) {
    struct Case {
        size_t kept, offered, expected;
    } cases[] = {{0, 0, 0}, {0, 5, 5}, {5, 0, 5}, {5, 4, 4}, {5, 5, 5}, {5, 6, 5}};
    for (const Case& c : cases) {
        QVBuffer kept = {c.kept ? static_cast<uint8_t*>(std::malloc(c.kept)) : nullptr, c.kept};
        uint8_t* offered = c.offered ? static_cast<uint8_t*>(std::malloc(c.offered)) : nullptr;
        uint8_t* old = kept.data;
        keep_smaller(&kept, offered, c.offered);
        EXPECT_EQ(c.expected, kept.size) << c.kept << " " << c.offered;
        EXPECT_EQ(c.expected == c.kept && c.kept != 0 ? old : offered, kept.data)
            << c.kept << " " << c.offered;
        std::free(kept.data);
    }
}

TEST(BalancedPng, BudgetLadderStopsAtFitOrAtNothing) {
    QVStrategy s = qvtest::default_strategy();
    Picture p = flat_picture(64, 48);
    QVImage img = p.image();
    {
        qvtrace::Recording rec;
        Owned r(try_png_budgets(&img, 1000000, 0, &s));
        EXPECT_GT(r.size(), 0u);
        auto a = attempts(rec);
        ASSERT_EQ(1u, a.size());
        EXPECT_EQ(224, a[0].setting);
    }
    {
        qvtrace::Recording rec;
        Owned r(try_png_budgets(&img, 1, 0, &s));  // nothing fits
        EXPECT_EQ(0u, r.size());
        auto a = attempts(rec);
        ASSERT_EQ(6u, a.size());
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(s.png_budgets[i], a[i].setting);
    }
    {
        // 100 non-opaque groups: the first attempt yields nothing and ends the ladder.
        for (int i = 0; i < 100; ++i) p.set(uint32_t(i % 64), uint32_t(i / 64), 1, 2, 3, uint8_t(1 + i));
        qvtrace::Recording rec;
        Owned r(try_png_budgets(&img, 1000000, 0, &s));
        EXPECT_EQ(0u, r.size());
        EXPECT_EQ(1u, attempts(rec).size());
    }
}

TEST(BalancedPng, FittingDitheredPaletteReturnsBeforeItsTwin) {
    QVStrategy s = qvtest::default_strategy();
    Picture p = flat_picture(64, 48);
    QVImage img = p.image();
    Owned first(encode_png_palette(&img, 256, true, false, 0, nullptr, 0));
    ASSERT_GT(first.size(), 0u);
    const size_t t = first.size();
    {
        // Target exactly the first palette's size: returned at once.
        qvtrace::Recording rec;
        Owned r(search_png_balanced(&img, original_for_target(t), &s, true));
        EXPECT_EQ(t, balanced_png_target(original_for_target(t)));
        EXPECT_EQ(t, r.size());
        auto a = attempts(rec);
        ASSERT_EQ(1u, a.size()) << describe(a);
        EXPECT_EQ("palette+dither/b0", a[0].encoder);
    }
    {
        // One byte less: the undithered twin and the ladder follow, undithered.
        qvtrace::Recording rec;
        Owned r(search_png_balanced(&img, original_for_target(t - 1), &s, true));
        EXPECT_TRUE(fits_size_target(r.size(), t - 1));
        auto a = attempts(rec);
        ASSERT_GE(a.size(), 3u) << describe(a);
        EXPECT_EQ("palette/b0", a[1].encoder);
        EXPECT_EQ(256, a[1].setting);
        EXPECT_EQ("palette/b0", a[2].encoder);
        EXPECT_EQ(224, a[2].setting);
        EXPECT_EQ(a.back().size, r.size());
    }
}

TEST(BalancedPng, CappedPaletteWritesChooseAsWholeOnesAtTheTargetsEdges) {
    // Every palette attempt is written under a cap; the search must still take
    // the first file that fits, a file exactly at the target included, and
    // pass over one a byte above it to the next. The expected choice comes from
    // the uncapped files, in the search's order: dithered, plain, the budgets.
    QVStrategy s = qvtest::default_strategy();
    Picture p = flat_picture(64, 48);  // every budget passes; fewer entries, smaller files
    QVImage img = p.image();
    std::vector<std::vector<uint8_t>> files;
    files.push_back(Owned(encode_png_palette(&img, 256, true, false, 0, nullptr, 0)).bytes());
    files.push_back(Owned(encode_png_palette(&img, 256, false, false, 0, nullptr, 0)).bytes());
    for (uint8_t colours : s.png_budgets) {
        files.push_back(Owned(encode_png_palette(&img, colours, false, false, 0, nullptr, 0)).bytes());
    }
    for (const auto& f : files) ASSERT_FALSE(f.empty());
    const auto first_fitting = [&](size_t t) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i].size() <= t) return i;
        }
        return files.size();
    };
    int edges = 0;
    for (size_t i = 2; i < files.size(); ++i) {
        const size_t t = files[i].size();
        if (first_fitting(t) != i) continue;  // an earlier attempt fits as well
        ++edges;
        Owned at(search_png_balanced(&img, original_for_target(t), &s, true));
        EXPECT_EQ(files[i], at.bytes()) << "budget " << i - 2 << " at its own size";
        const size_t next = first_fitting(t - 1);
        Owned below(search_png_balanced(&img, original_for_target(t - 1), &s, true));
        if (next < files.size()) {
            EXPECT_EQ(files[next], below.bytes()) << "budget " << i - 2 << " a byte short";
        } else {
            EXPECT_NE(files[i], below.bytes());
        }
    }
    EXPECT_GE(edges, 3);
}

TEST(BalancedPng, SmallMixedAlphaImageTriesThreeColourBucketsFirst) {
    // 64 x 64: a transparent quarter, 200 soft pixels of 200 different alphas
    // (too many groups for exact-alpha entries), the rest opaque.
    QVStrategy s = qvtest::default_strategy();
    Picture p = noisy_picture(64, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 16; ++x) p.set(x, y, 0, 0, 0, 0);
    }
    for (int i = 0; i < 200; ++i) p.at(16 + uint32_t(i % 4), uint32_t(i / 4))[3] = uint8_t(1 + i);
    QVImage img = p.image();
    qvtrace::Recording rec;
    Owned r(search_png_balanced(&img, 1000, &s, true));
    auto a = attempts(rec);
    const std::vector<std::pair<std::string, int>> expected = {
        {"palette+dither/b0", 256}, {"palette/b0", 256}, {"palette/b3", 144},
        {"palette/b3", 128},        {"palette/b3", 96},  {"palette/b3", 64},
        {"palette/b7", 256},        {"palette/b9", 256}, {"palette/b11", 256}};
    ASSERT_GE(a.size(), expected.size()) << describe(a);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, a[i].encoder) << i << ": " << describe(a);
        EXPECT_EQ(expected[i].second, a[i].setting) << i;
    }
    EXPECT_EQ(0u, a[0].size);  // too many soft groups for exact-alpha entries
    EXPECT_EQ(0u, a[1].size);
    // Only the very first attempt dithers.
    for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(std::string::npos, a[i].encoder.find("dither")) << i;
}

TEST(BalancedPng, OpaqueImageSkipsTheBucketLadder) {
    QVStrategy s = qvtest::default_strategy();
    Picture p = noisy_picture(48, 48);
    QVImage img = p.image();
    qvtrace::Recording rec;
    Owned r(search_png_balanced(&img, 100000, &s, true));
    auto a = attempts(rec);
    size_t b11 = a.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].encoder.find("/b") != std::string::npos && a[i].encoder.find("/b0") == std::string::npos) {
            EXPECT_EQ(0u, a[i].size) << describe(a);
        }
        if (a[i].encoder == "palette/b11") b11 = i;
    }
    ASSERT_LT(b11 + 1, a.size()) << describe(a);
    EXPECT_EQ("truecolour", a[b11 + 1].encoder) << describe(a);
}

TEST(BalancedPng, TruecolourFallbacksNeedTwoPercent) {
    QVStrategy s = qvtest::default_strategy();
    Picture p = noisy_picture(96, 64);
    QVImage img = p.image();
    Owned p1(write_png(&img, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned p2(write_png(&img, false, 2, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned p4(write_png(&img, false, 4, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    ASSERT_GT(p4.size(), 0u);

    // An original twice the plain PNG: nothing reaches the target (0.6 of it)...
    const size_t n = 2 * p1.size();
    const size_t t = balanced_png_target(n);
    ASSERT_GT(p4.size(), t);
    // ...so the plain PNG is kept, and each posterized file replaces the kept one
    // only when at least 1/50 smaller.
    size_t expected = p1.size();
    for (size_t candidate : {p2.size(), p4.size()}) {
        if (candidate < expected && expected - candidate >= expected / 50) expected = candidate;
    }
    qvtrace::Recording rec;
    Owned r(search_png_balanced(&img, n, &s, true));
    EXPECT_EQ(expected, r.size()) << describe(attempts(rec));
    for (const auto& e : attempts(rec)) {
        if (e.encoder.rfind("palette", 0) == 0) {
            EXPECT_EQ(0u, e.size) << describe(attempts(rec));
        }
    }

    // Nothing smaller than a tiny original: no result at all.
    Owned none(search_png_balanced(&img, 100, &s, true));
    EXPECT_EQ(0u, none.size());
}

TEST(BalancedPng, NearlyOpaqueExportArtefactIsSnappedToOpaque) {
    // Visible pixels of alpha 254 next to a transparent border.
    // Smooth shading in steps of 3, where posterizing by 2 does not pay and by
    // 4 gains less than 2%: the truecolour fallback keeps the plain file.
    QVStrategy s = qvtest::default_strategy();
    Picture p(96, 96);
    for (uint32_t y = 0; y < 96; ++y) {
        for (uint32_t x = 0; x < 96; ++x) {
            const double fx = x / 96.0, fy = y / 96.0;
            const int r = int(128 + 100 * std::sin(fx * 6 + fy * 2)) / 3 * 3;
            const int g = int(128 + 90 * std::cos(fy * 5 - fx)) / 3 * 3;
            const int b = int(100 + 80 * std::sin((fx + fy) * 4)) / 3 * 3;
            if (x < 8) {
                p.set(x, y, 0, 0, 0, 0);
            } else {
                p.set(x, y, uint8_t(r), uint8_t(g), uint8_t(b), 254);
            }
        }
    }
    QVImage img = p.image();
    Owned plain(write_png(&img, true, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned p2(write_png(&img, true, 2, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned p4(write_png(&img, true, 4, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    // The fixture's premise: neither posterized file replaces the plain one.
    ASSERT_TRUE(p2.size() + plain.size() / 50 > plain.size()) << p2.size() << " " << plain.size();
    ASSERT_TRUE(p4.size() + plain.size() / 50 > plain.size()) << p4.size() << " " << plain.size();
    const size_t n = 2 * plain.size();
    {
        qvtrace::Recording rec;
        Owned r(encode_png_balanced(&img, n, &s));
        ASSERT_GT(r.size(), 0u);
        EXPECT_LT(r.size(), plain.size());
        auto a = attempts(rec);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ("alpha_snap", a.back().encoder) << describe(a);
        std::vector<uint8_t> out = decode(r.buf);
        ASSERT_EQ(p.px.size(), out.size());
        for (size_t i = 0; i < out.size(); i += 4) {
            const bool clear = p.px[i + 3] == 0;
            ASSERT_EQ(clear ? 0 : 255, out[i + 3]) << i;
            if (clear) continue;
            for (int c = 0; c < 3; ++c) ASSERT_TRUE(out[i + c] % 4 == 0 || out[i + c] == 255) << i;
        }
    }
    {
        // With only half of the visible pixels at 254 nothing is snapped.
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 8; x < 96; ++x) p.at(x, y)[3] = 255;
        }
        qvtrace::Recording rec;
        Owned r(encode_png_balanced(&img, n, &s));
        for (const auto& e : attempts(rec)) EXPECT_NE("alpha_snap", e.encoder);
    }
    {
        // A best result that already fits is kept as it is.
        Picture flat = flat_picture(64, 48);
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x) flat.at(x, y)[3] = x < 4 ? 0 : 254;
        }
        QVImage fi = flat.image();
        qvtrace::Recording rec;
        Owned r(encode_png_balanced(&fi, 1000000, &s));
        EXPECT_GT(r.size(), 0u);
        for (const auto& e : attempts(rec)) EXPECT_NE("alpha_snap", e.encoder);
    }
}

TEST(BalancedPng, SmoothBlocksFlattensNearlyFlatRegions) {
    struct Case {
        uint8_t lo, hi;
        int threshold;
        uint8_t expected;
    } cases[] = {
        {99, 101, 5, 100},   // midpoint 100 is a multiple of 4
        {100, 104, 2, 102},  // rounding to 104 would pass lo + threshold
        {97, 99, 5, 100},    // midpoint 98 rounds to 100, within 5 of both ends
        {253, 255, 2, 254},  // midpoint 254 never rounds to 256
        {254, 255, 5, 255},  // midpoint 255 stays 255
        {249, 252, 5, 252},
    };
    for (const Case& c : cases) {
        Picture img(8, 8);
        for (uint32_t i = 0; i < 64; ++i) {
            const uint8_t v = (i % 2) ? c.hi : c.lo;
            img.set(i % 8, i / 8, v, v, v, uint8_t(200 + i % 3));
        }
        Picture copy = img;
        QVImage src = img.image(), dst = copy.image();
        smooth_blocks(&src, &dst, 0, 0, 8, 8, c.threshold);
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_EQ(c.expected, copy.px[i * 4]) << int(c.lo) << ".." << int(c.hi);
            ASSERT_EQ(img.px[i * 4 + 3], copy.px[i * 4 + 3]);  // alpha untouched
        }
    }

    // Two flat halves split into quadrants and are flattened on their own; a
    // region touching full transparency is never flattened as a whole.
    Picture img(8, 8);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t v = uint8_t((x < 4 ? 20 : 200) + (x + y) % 2);
            img.set(x, y, v, v, v, 255);
        }
    }
    img.set(7, 7, 9, 9, 9, 0);
    Picture copy = img;
    QVImage src = img.image(), dst = copy.image();
    smooth_blocks(&src, &dst, 0, 0, 8, 8, 2);
    EXPECT_EQ(20, copy.at(0, 0)[0]);  // 20..21: midpoint 21 -> 20 (rounded, within 2)
    EXPECT_EQ(20, copy.at(3, 7)[0]);
    EXPECT_EQ(200, copy.at(4, 0)[0]);
    EXPECT_EQ(9, copy.at(7, 7)[0]);    // the transparent pixel's 2 x 2 leaf stays
    EXPECT_EQ(201, copy.at(6, 7)[0]);  // as does its neighbour in that leaf
    EXPECT_EQ(0, copy.at(7, 7)[3]);
}

TEST(BalancedPng, BlockSmoothingOfALargeSoftImage) {
    // 1024 x 1024: a transparent eighth, the rest alpha 200 with faint noise.
    Picture p(1024, 1024);
    uint32_t s = 7;
    for (uint32_t y = 0; y < 1024; ++y) {
        for (uint32_t x = 0; x < 1024; ++x) {
            if (x < 128) {
                p.set(x, y, 0, 0, 0, 0);
                continue;
            }
            s = s * 1664525u + 1013904223u;
            const uint8_t noise = uint8_t((s >> 30) & 1);
            p.set(x, y, uint8_t(40 + y / 8 + noise), uint8_t(90 + x / 16), uint8_t(150 - noise), 200);
        }
    }
    QVImage img = p.image();
    Owned plain(write_png(&img, true, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    ASSERT_GT(plain.size(), 0u);
    qvtrace::Recording rec;
    Owned r(try_block_smoothing(&img, plain.size()));
    ASSERT_GT(r.size(), 0u) << describe(attempts(rec));
    EXPECT_LT(r.size(), plain.size() * 3 / 4);
    auto a = attempts(rec);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ("block_smoothing", a[0].encoder);
    EXPECT_EQ(2, a[0].setting);  // all visible samples are soft: the fine threshold first
    std::vector<uint8_t> out = decode(r.buf);
    ASSERT_EQ(p.px.size(), out.size());
    const QVAcceptLimits limits = {4, 3.0, 4};
    EXPECT_TRUE(accept_with_limits(&img, out.data(), false, &limits));

    // Below 1,048,576 pixels, or with no target, smoothing is not tried.
    QVImage narrower{p.px.data(), 1023, 1024};
    EXPECT_EQ(0u, Owned(try_block_smoothing(&narrower, plain.size())).size());
    EXPECT_EQ(0u, Owned(try_block_smoothing(&img, 0)).size());
}

TEST(BalancedPng, ScreenshotThroughEncodeReachesThirtyPercent) {
    const uint32_t w = qvtest::kScreenshotWidth, h = qvtest::kScreenshotHeight;
    Picture p(w, h);
    p.px = qvtest::screenshot_rgba();
    QVImage img = p.image();
    const std::vector<uint8_t> original = qvtest::png_bytes(p.px, w, h);
    QVStrategy s = qvtest::default_strategy();
    qvtrace::Recording rec;
    Owned r(qv_encode(&img, QV_FORMAT_PNG, QV_FORMAT_PNG, QV_QUALITY_BALANCED, original.data(),
                      original.size(), nullptr, 0, 1, &s));
    auto choices = rec.choices();
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ("encode_png_balanced", choices[0].encoder);
    ASSERT_GT(r.size(), 0u);
    EXPECT_LE(r.size(), original.size() * 3 / 10) << r.size() << " of " << original.size();
    std::vector<uint8_t> out = decode(r.buf);
    ASSERT_EQ(p.px.size(), out.size());
    QVImage decoded{out.data(), w, h};
    EXPECT_TRUE(accept_candidate(&img, &decoded, QV_QUALITY_BALANCED));
}

// The three truecolour writes run side by side where the call has threads, its
// own or lent ones (the picture is large enough for two writes at once); the
// file taken is the one the writes made in turn give: the first taken one that
// fits, else the last taken. With one thread nothing is written past a fitting
// file.
TEST(BalancedPng, TruecolourFallbacksSideBySideChooseAsInTurn) {
    QVStrategy s = qvtest::default_strategy();
    Picture p = posterizable_blocks(512, 512, 8);
    QVImage img = p.image();
    Owned p1(write_png(&img, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned p2(write_png(&img, false, 2, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned p4(write_png(&img, false, 4, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    ASSERT_GT(p1.size(), p2.size());
    ASSERT_LT(p1.size() - p2.size(), p1.size() / 50);
    ASSERT_GE(p1.size() - p4.size(), p1.size() / 50);
    // The original that posterized by 4 beats by exactly 1/50 of it.
    size_t edge = p4.size();
    while (edge - edge / 50 < p4.size()) ++edge;
    ASSERT_EQ(edge - edge / 50, p4.size());
    ASSERT_LT(edge, p2.size());
    struct Case {
        size_t original;
        const Owned* expected;  // null: nothing
        int writes;             // truecolour writes made with one thread
    } cases[] = {
        {original_for_target(p1.size()), &p1, 1},  // the plain file fits: the posterized ones are not made
        {original_for_target(p2.size()), &p4, 3},  // by 2 fits but is not 2% smaller: by 4 is taken
        {original_for_target(p4.size()), &p4, 3},  // only the last fits
        {original_for_target(p4.size() - 1), &p4, 3},  // none fits: the last taken one
        {p1.size(), &p4, 3},          // plain is not below the original, by 2 not 1/50 below it: by 4
        {edge, &p4, 3},               // by 4 just 1/50 below the original: taken
        {p4.size() + 1, nullptr, 3},  // nothing 1/50 below the original: nothing at all
    };
    struct Threads {
        uint32_t own, lent;
    } threads[] = {{3, 0}, {1, 2}};
    for (const Case& c : cases) {
        const size_t n = c.original;
        std::vector<uint8_t> in_turn;
        {
            const EngineCallThreads call(1);
            qvtrace::Recording rec;
            Owned r(search_png_balanced(&img, n, &s, true));
            in_turn = r.bytes();
            int writes = 0;
            for (const auto& e : attempts(rec)) writes += e.encoder == "truecolour";
            EXPECT_EQ(writes, c.writes) << n << ": " << describe(attempts(rec));
        }
        EXPECT_EQ(in_turn, c.expected != nullptr ? c.expected->bytes() : std::vector<uint8_t>()) << n;
        for (const Threads& t : threads) {
            qv_set_lent_threads(t.lent);
            {
                const EngineCallThreads call(t.own);
                Owned r(search_png_balanced(&img, n, &s, true));
                EXPECT_EQ(r.bytes(), in_turn) << n << ", " << t.own << "+" << t.lent;
            }
            EXPECT_EQ(engine_idle_lent_threads(), t.lent);
            qv_set_lent_threads(0);
        }
    }
}
