// The balanced WebP search: its targets, the alpha chunk walk and the
// alpha-level variant, the order of its tries and ladders, the final choice, and
// the extra thread it may own (document worker or second-thread encodes).
#include <gtest/gtest.h>

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "metric.h"
#include "test_files.h"
#include "trace.h"
#include "webp_encoder.h"
#include "webp_search.h"

namespace {

using qvtest::accept_everything;
using qvtest::describe;
using qvtest::HookScope;
using qvtest::Owned;
using qvtest::reject_everything;

using Picture = qvtest::RgbaImage;

// Gradients with pseudo-random grain: a lossy file is far smaller than a
// lossless one, as for a photo.
Picture grainy(uint32_t w, uint32_t h) {
    return Picture(w, h, qvtest::grainy_rgba(w, h));
}

// A cut-out: 60% of the columns transparent, 10% semi-transparent with noisy
// alphas over the whole range, 30% opaque; smooth colours.
Picture cut_out(uint32_t w = 200, uint32_t h = 100) {
    std::vector<uint8_t> px = qvtest::gradient_rgba(w, h);
    const uint32_t clear = w * 6 / 10, soft = w * 7 / 10;
    uint32_t seed = 5;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            if (x < clear) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else if (x < soft) {
                seed = seed * 1664525u + 1013904223u;
                p[3] = uint8_t(1 + (seed >> 24) % 254);
            }
        }
    return Picture(w, h, std::move(px));
}

// (encoder, setting) of each candidate, in order.
std::vector<std::pair<std::string, int>> steps(const std::vector<qvtrace::Entry>& entries) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : entries) out.emplace_back(e.encoder, e.setting);
    return out;
}

// Accepts only what is judged in semi-transparent mode (the alpha-level variant).
int accept_semi_only(const QVImage*, const uint8_t*, bool semi, QVComparison* out) {
    out->invalid = !semi;
    return 1;
}
// Rejects the first `rejections` decisions on this thread, accepts the rest.
thread_local int decisions = 0;
thread_local int rejections = 1;
int reject_first(const QVImage*, const uint8_t*, bool, QVComparison* out) {
    out->invalid = decisions++ < rejections;
    return 1;
}

// A RIFF/WEBP file made of the given chunks (type, payload size, payload bytes
// written only up to `written`, default all), each padded to an even size.
struct Chunk {
    std::string type;
    uint32_t size;
    uint32_t written = UINT32_MAX;
};
std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, bool pad_last = true) {
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        f.insert(f.end(), c.type.begin(), c.type.end());
        for (int b = 0; b < 4; ++b) f.push_back(uint8_t(c.size >> (8 * b)));
        f.insert(f.end(), c.written < c.size ? c.written : c.size, 0x5A);
        if ((c.size & 1) && c.written >= c.size && (pad_last || i + 1 < chunks.size())) f.push_back(0);
    }
    return f;
}

}  // namespace

TEST(WebpBalanced, TargetsOfAMillionByteSource) {
    const QVStrategy s = qvtest::default_strategy();
    EXPECT_EQ(100000u, webp_balanced_target(1000000));
    const int32_t expected[] = {54000, 65000, 77000, 89000, 99000};
    for (int i = 0; i < 5; ++i) {
        int32_t target = 0;
        ASSERT_TRUE(webp_budget_target(s.webp_budgets[i], 1000000, &target)) << i;
        EXPECT_EQ(expected[i], target) << i;
    }
    // The bounds: a product below 256,000 or at 2^31 * 1000 ends the tries.
    struct Case {
        uint8_t budget;
        size_t original;
        bool ok;
        int32_t target;
    } cases[] = {
        {54, 4000, false, 0},                    // 216,000: a PNG of 4,000 bytes gets no try at all
        {54, 4740, false, 0},                    // 255,960
        {54, 4741, true, 256},                   // 256,014
        {54, 39768215703ull, true, 2147483647},  // 2,147,483,647,962
        {54, 39768215704ull, false, 0},          // 2,147,483,648,016
        {99, SIZE_MAX, false, 0},
        {0, 1000000, false, 0},
    };
    for (const Case& c : cases) {
        int32_t target = -1;
        EXPECT_EQ(c.ok, webp_budget_target(c.budget, c.original, &target)) << c.original;
        if (c.ok) {
            EXPECT_EQ(c.target, target) << c.original;
        }
    }

    // A candidate of 30,000 bytes for target 54,000: min(65,000, 97,200).
    EXPECT_EQ(65000u, webp_raised_target(1000000, 54000, 30000));
    EXPECT_EQ(59510u, webp_raised_target(1000000, 54000, 49000));  // 54,000^2 div 49,000
    EXPECT_EQ(54000u, webp_raised_target(1000000, 54000, 54000));  // not above the target: no retry
    EXPECT_EQ(64u, webp_raised_target(999, 300, 10));              // 65 * 999 div 1000
}

TEST(WebpBalanced, AlphaLevelMapping) {
    struct Case {
        int in, out;
    } cases[] = {{0, 0},     {255, 255}, {1, 1},     {8, 1},     {9, 17},    {25, 17}, {26, 34},
                 {128, 136}, {246, 238}, {247, 254}, {254, 254}, {238, 238}, {17, 17}};
    for (const Case& c : cases) EXPECT_EQ(c.out, alpha_level_value(uint8_t(c.in))) << c.in;
    // Over the whole range: never crosses between transparent, semi-transparent
    // and opaque, moves by at most 8, and lands on 1, 254 or a multiple of 17.
    for (int a = 0; a < 256; ++a) {
        const int v = alpha_level_value(uint8_t(a));
        EXPECT_EQ(a == 0, v == 0) << a;
        EXPECT_EQ(a == 255, v == 255) << a;
        EXPECT_LE(std::abs(v - a), 8) << a;
        EXPECT_TRUE(v == 1 || v == 254 || v % 17 == 0) << a;
    }
}

TEST(WebpBalanced, AlphaChunkWalk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t alpha;
    } cases[] = {
        {"VP8X, ALPH, VP8", riff({{"VP8X", 10}, {"ALPH", 301}, {"VP8 ", 40}}), 301},
        {"the first ALPH counts", riff({{"ALPH", 7}, {"ALPH", 9}, {"VP8 ", 4}}), 7},
        {"no ALPH", riff({{"VP8X", 10}, {"VP8 ", 40}}), 0},
        {"an ALPH that ends the file", riff({{"VP8X", 10}, {"ALPH", 21}}, false), 21},
        {"a chunk larger than the rest", riff({{"VP8X", 10}, {"VP8 ", 40, 39}, {"ALPH", 5}}), 0},
        {"an ALPH larger than the rest", riff({{"VP8X", 10}, {"ALPH", 40, 39}}), 0},
        {"a chunk that fills the rest", riff({{"VP8X", 10}, {"ICCP", 12}}), 0},
        {"shorter than 20 bytes",
         [] {
             auto f = riff({{"ALPH", 6}});
             f.resize(19);
             return f;
         }(),
         0},
        {"a cut chunk header",
         [] {
             auto f = riff({{"VP8X", 10}, {"ALPH", 4}});
             f.resize(f.size() - 8);
             f.insert(f.end(), {'A', 'L', 'P'});
             return f;
         }(),
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.alpha, webp_alpha_size(c.file.data(), c.file.size())) << c.name;
    EXPECT_EQ(0u, webp_alpha_size(nullptr, 100));

    // Real files: an opaque lossy file has no alpha chunk; one with alpha has.
    Picture opaque = grainy(64, 48);
    Picture soft = cut_out(64, 48);
    Owned plain(encode_webp(&opaque.image, false, 0, nullptr, false, nullptr, 75));
    Owned with_alpha(encode_webp(&soft.image, false, 0, nullptr, false, nullptr, 75));
    EXPECT_EQ(0u, webp_alpha_size(plain.buf.data, plain.size()));
    const size_t alpha = webp_alpha_size(with_alpha.buf.data, with_alpha.size());
    EXPECT_GT(alpha, 0u);
    EXPECT_LT(alpha, with_alpha.size());
}

TEST(WebpBalanced, AlphaLevelVariantSnapsAlphaOnlyForMostlyTransparentImages) {
    Picture soft = cut_out();
    WebPPicture shared;
    ASSERT_TRUE(prepare_shared_picture(&soft.image, &shared));
    {
        HookScope scope(accept_everything);
        Owned variant(try_webp_alpha_levels(&soft.image, &shared, kWebpLadderLimits));
        ASSERT_GT(variant.size(), 0u);
        int w = 0, h = 0;
        const std::vector<uint8_t> back = qvtest::webp_rgba(variant.buf, &w, &h);
        ASSERT_EQ(soft.px.size(), back.size());
        for (size_t i = 3; i < back.size(); i += 4)
            ASSERT_EQ(alpha_level_value(soft.px[i]), back[i])
                << "pixel " << i / 4 << " alpha " << int(soft.px[i]);
        EXPECT_EQ(0, std::memcmp(variant.buf.data + 12, "VP8X", 4));
        Owned none(try_webp_alpha_levels(&soft.image, nullptr, kWebpLadderLimits));
        EXPECT_EQ(0u, none.size()) << "no shared picture";
    }
    {
        HookScope scope(reject_everything);
        EXPECT_EQ(0u, Owned(try_webp_alpha_levels(&soft.image, &shared, kWebpLadderLimits)).size());
    }
    WebPPictureFree(&shared);

    // 40% transparent pixels (or too few or too many semi-transparent ones): never a variant.
    HookScope scope(accept_everything);
    struct Case {
        const char* name;
        uint32_t clear_cols, soft_cols;  // of 100 columns
        bool made;
    } cases[] = {
        {"40% transparent", 40, 10, false}, {"50% transparent", 50, 10, true}, {"25% semi", 50, 25, true},
        {"26% semi", 50, 26, false},        {"no semi", 60, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px = qvtest::gradient_rgba(100, 20);
        for (uint32_t y = 0; y < 20; ++y)
            for (uint32_t x = 0; x < 100; ++x) {
                uint8_t* p = &px[(size_t(y) * 100 + x) * 4];
                p[3] = x < c.clear_cols ? 0 : x < c.clear_cols + c.soft_cols ? 128 : 255;
            }
        const QVImage image{px.data(), 100, 20};
        WebPPicture pic;
        ASSERT_TRUE(prepare_shared_picture(&image, &pic));
        Owned variant(try_webp_alpha_levels(&image, &pic, kWebpLadderLimits));
        EXPECT_EQ(c.made, variant.size() > 0) << c.name;
        WebPPictureFree(&pic);
    }
}

TEST(WebpBalanced, RejectedTriesOfAnOpaqueImageEndInTheUpwardLadder) {
    const QVStrategy s = qvtest::default_strategy();
    Picture photo = grainy(160, 120);
    HookScope scope(reject_everything);
    qvtrace::Recording rec;
    Owned out(encode_webp_balanced(&photo.image, 1000000, 1, &s));
    const auto c = rec.candidates();
    const std::vector<std::pair<std::string, int>> expected = {
        {"webp_target", 54000}, {"webp_target", 65000}, {"webp_target", 77000},
        {"webp_target", 89000}, {"webp_target", 99000}, {"webp_lossy", 82},
        {"webp_lossy", 92},     {"webp_lossy", 96},     {"webp_lossless", 85}};
    EXPECT_EQ(expected, steps(c)) << describe(c);
    ASSERT_GT(out.size(), 0u);
    EXPECT_EQ(c.back().size, out.size()) << "the lossless file";
    int w = 0, h = 0;
    EXPECT_EQ(photo.px, qvtest::webp_rgba(out.buf, &w, &h));
}

TEST(WebpBalanced, JpegSourceWalksTheUpwardLadder) {
    // A JPEG source reaches the search with S = 0: no gray scan phase, no budget
    // tries, no document rendition; the first of 82, 92, 96 that passes.
    const QVStrategy s = qvtest::default_strategy();
    Picture photo = grainy(160, 120);
    struct Case {
        const char* name;
        QVMetricHook hook;
        std::vector<std::pair<std::string, int>> steps;
    } cases[] = {
        {"first accepted", accept_everything, {{"webp_lossy", 82}}},
        {"second accepted", reject_first, {{"webp_lossy", 82}, {"webp_lossy", 92}}},
        {"none accepted",
         reject_everything,
         {{"webp_lossy", 82}, {"webp_lossy", 92}, {"webp_lossy", 96}, {"webp_lossless", 85}}},
    };
    for (const Case& cs : cases) {
        decisions = 0;
        HookScope scope(cs.hook);
        qvtrace::Recording rec;
        Owned out(qv_encode(&photo.image, QV_FORMAT_JPEG, QV_FORMAT_WEBP, QV_QUALITY_BALANCED, nullptr,
                            123456, nullptr, 0, 1, &s));
        const auto c = rec.candidates();
        EXPECT_EQ(cs.steps, steps(c)) << cs.name << ": " << describe(c);
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c.back().size, out.size()) << cs.name;
    }
    // With the real test the photo gets a lossy file that decodes to its size.
    Owned out(qv_encode(&photo.image, QV_FORMAT_JPEG, QV_FORMAT_WEBP, QV_QUALITY_BALANCED, nullptr, 123456,
                        nullptr, 0, 1, &s));
    int w = 0, h = 0;
    EXPECT_EQ(photo.px.size(), qvtest::webp_rgba(out.buf, &w, &h).size());
}

TEST(WebpBalanced, FarTooSmallCandidateIsTriedAgainAtARaisedTarget) {
    // 160 x 120 pixels cannot fill 54,000 bytes: the accepted candidate is below
    // S div 20 = 50,000 and is tried again at min(65,000, 54,000^2 div size).
    const QVStrategy s = qvtest::default_strategy();
    Picture photo = grainy(160, 120);
    HookScope scope(accept_everything);
    qvtrace::Recording rec;
    Owned out(encode_webp_balanced(&photo.image, 1000000, 1, &s));
    const auto c = rec.candidates();
    ASSERT_EQ(2u, c.size()) << describe(c);
    EXPECT_EQ("webp_target", c[0].encoder);
    EXPECT_EQ(54000, c[0].setting);
    ASSERT_LT(c[0].size, 50000u);
    EXPECT_EQ("webp_target", c[1].encoder);
    EXPECT_EQ(int(webp_raised_target(1000000, 54000, c[0].size)), c[1].setting);
    // The raised file wins only when it is larger (and fits); else the first one.
    EXPECT_EQ(c[1].size > c[0].size ? c[1].size : c[0].size, out.size());
}

TEST(WebpBalanced, ImageWithAlphaWalksTheDescendingLadder) {
    const QVStrategy s = qvtest::default_strategy();
    Picture ramp(160, 120, qvtest::gradient_rgba(160, 120, true));
    {
        HookScope scope(reject_everything);
        qvtrace::Recording rec;
        Owned out(encode_webp_balanced(&ramp.image, 1000000, 1, &s));
        std::vector<std::pair<std::string, int>> expected = {{"webp_target", 54000},
                                                             {"webp_target", 65000},
                                                             {"webp_target", 77000},
                                                             {"webp_target", 89000},
                                                             {"webp_target", 99000}};
        for (int q : {68, 62, 56, 52, 48, 46, 44, 42, 38, 32}) expected.emplace_back("webp_lossy", q);
        for (int q : {82, 92, 96}) expected.emplace_back("webp_lossy", q);
        expected.emplace_back("webp_lossless", 85);
        EXPECT_EQ(expected, steps(rec.candidates())) << describe(rec.candidates());
    }
    {
        // The five tries and the quality-68 file rejected, then everything
        // accepted: the quality-62 file fits the target and ends the ladder.
        rejections = 6;
        decisions = 0;
        HookScope scope(reject_first);
        qvtrace::Recording rec;
        Owned out(encode_webp_balanced(&ramp.image, 1000000, 1, &s));
        const auto c = rec.candidates();
        ASSERT_EQ(7u, c.size()) << describe(c);
        EXPECT_EQ(std::make_pair(std::string("webp_lossy"), 62), steps(c).back());
        EXPECT_EQ(c.back().size, out.size());
        rejections = 1;
    }
}

TEST(WebpBalanced, AlphaLevelVariantAnswersWhenTheAlphaChunkReachesTheTarget) {
    const QVStrategy s = qvtest::default_strategy();
    Picture soft = cut_out(400, 200);
    // The alpha chunk of a lossy file does not depend on its target (the alpha
    // plane is stored losslessly): learn its size from one encode.
    WebPPicture shared;
    ASSERT_TRUE(prepare_shared_picture(&soft.image, &shared));
    Owned first(encode_webp(&soft.image, false, 5400, nullptr, false, &shared, 75));
    WebPPictureFree(&shared);
    const size_t alpha = webp_alpha_size(first.buf.data, first.size());
    ASSERT_GT(alpha, 600u);
    // S with T = S div 10 at most the alpha size, the tries' files rejected and
    // the variant accepted: after try 0 the variant is the answer when it fits.
    const size_t original = alpha * 10;
    HookScope scope(accept_semi_only);
    qvtrace::Recording rec;
    Owned out(encode_webp_balanced(&soft.image, original, 1, &s));
    const auto c = rec.candidates();
    ASSERT_GE(c.size(), 2u) << describe(c);
    EXPECT_EQ("webp_target", c[0].encoder);
    EXPECT_EQ("webp_alpha_levels", c[1].encoder);
    ASSERT_GT(c[1].size, 0u);
    EXPECT_EQ(c[1].size, out.size()) << describe(c);
    if (c[1].size <= original / 10) {
        EXPECT_EQ(2u, c.size()) << "a fitting variant ends the search: " << describe(c);
    } else {
        // Too large: the descending ladder runs (all rejected) and the variant,
        // kept from try 0, is the best.
        EXPECT_EQ(std::make_pair(std::string("webp_lossy"), 68), steps(c)[2]) << describe(c);
        size_t tries = 0;
        for (const auto& e : c) tries += e.encoder == "webp_target" ? 1 : 0;
        EXPECT_EQ(1u, tries) << "the tries end with the variant: " << describe(c);
    }
}

TEST(WebpBalanced, GrayScanAnswerStandsAndTooWideImagesGetNothing) {
    const QVStrategy s = qvtest::default_strategy();
    std::vector<uint8_t> gray(100 * 100, 255);
    std::fill(gray.begin(), gray.begin() + 100, 0);
    std::fill(gray.begin() + 100, gray.begin() + 2000, 128);
    std::vector<uint8_t> rgba(gray.size() * 4);
    for (size_t i = 0; i < gray.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = gray[i];
        rgba[i * 4 + 3] = 255;
    }
    Picture page(100, 100, rgba);
    qvtrace::Recording rec;
    Owned out(encode_webp_balanced(&page.image, 10, 1, &s));
    ASSERT_GT(out.size(), 1u) << "a white page's rendition, larger than the 1-byte target";
    for (const auto& e : rec.candidates()) EXPECT_NE("webp_target", e.encoder) << describe(rec.candidates());

    std::vector<uint8_t> wide(16384u * 10 * 4, 200);
    for (size_t i = 3; i < wide.size(); i += 4) wide[i] = 255;
    const QVImage too_wide{wide.data(), 16384, 10};
    const QVImage too_tall{wide.data(), 10, 16384};
    for (const QVImage* image : {&too_wide, &too_tall}) {
        EXPECT_EQ(0u, Owned(encode_webp_balanced(image, 1000000, 3, &s)).size());
        EXPECT_EQ(0u, Owned(encode_webp_lossless(image)).size());
    }
}

TEST(WebpBalanced, DocumentWorkerRendersThePageBesideTheTries) {
    // A text page of 560,000 pixels with 3 threads: the worker thread runs gray
    // document mode with its own, empty metric hook, while this thread's hook
    // rejects everything (including its own gray document attempts). An original
    // of 4,000 bytes gets no budget tries (54 * 4,000 < 256,000).
    const QVStrategy s = qvtest::default_strategy();
    const uint32_t w = 800, h = 700;
    Picture page(w, h, qvtest::gray_text_page_rgba(w, h));
    HookScope scope(reject_everything);
    for (uint32_t threads : {3u, 1u}) {
        qvtrace::Recording rec;
        Owned out(encode_webp_balanced(&page.image, 4000, threads, &s));
        ASSERT_GT(out.size(), 0u) << threads;
        size_t rendered = 0;
        for (const auto& e : rec.candidates()) {
            if (e.encoder == "gray_webp" && e.size > 0) ++rendered;
        }
        if (threads == 3) {
            EXPECT_GT(rendered, 0u) << "the worker's renditions: " << describe(rec.candidates());
        } else {
            EXPECT_EQ(0u, rendered) << describe(rec.candidates());
        }
        int dw = 0, dh = 0;
        EXPECT_EQ(page.px.size(), qvtest::webp_rgba(out.buf, &dw, &dh).size()) << threads;
    }
}

TEST(WebpBalanced, SecondThreadEncodesOverlapTheTriesOfLargeImages) {
    // 8,003,241 pixels and 3 threads: while this thread encodes try 0, a second
    // thread encodes try 1. Try 0 is accepted, so the second encode is stopped
    // (or finishes) and joined before the search returns.
    const QVStrategy s = qvtest::default_strategy();
    const uint32_t side = 2829;
    std::vector<uint8_t> flat(size_t(side) * side * 4);
    for (size_t i = 0; i < flat.size(); i += 4) {
        flat[i] = 200;
        flat[i + 1] = 120;
        flat[i + 2] = uint8_t(40 + (i / 4 / side) % 2);
        flat[i + 3] = 255;
    }
    Picture big(side, side, std::move(flat));
    HookScope scope(accept_everything);
    for (uint32_t threads : {3u, 1u}) {
        qvtrace::Recording rec;
        // S = 20,000: targets 1,080 and 1,300, T = 2,000; a candidate of at least
        // 1,000 bytes (S div 20) is not raised.
        Owned out(encode_webp_balanced(&big.image, 20000, threads, &s));
        std::set<int> targets;
        for (const auto& e : rec.candidates())
            if (e.encoder == "webp_target") targets.insert(e.setting);
        ASSERT_TRUE(targets.count(1080)) << describe(rec.candidates());
        EXPECT_EQ(threads == 3, targets.count(1300) == 1) << threads << ": " << describe(rec.candidates());
        EXPECT_GT(out.size(), 0u);
    }
}

TEST(WebpBalanced, AWhitePagesEmptyDocumentRenditionIsMadeOnce) {
    // A white page (72% exactly white, 2% black) whose other 26% are gray noise:
    // no few-level rendition passes, so the gray scan phase's gray document run
    // gives nothing. That run had the search's own arguments, so neither the
    // document worker (3 threads, 518,400 pixels) nor the final choice (1 thread)
    // makes it again: its four rejected variants appear once. An original of
    // 4,000 bytes gets no budget tries.
    const QVStrategy s = qvtest::default_strategy();
    const uint32_t w = 720, h = 720;
    std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    uint32_t seed = 7;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = (seed >> 8) % 100;
        const uint8_t v = r < 72 ? 255 : r < 74 ? 0 : uint8_t(1 + (seed >> 16) % 254);
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = v;
    }
    Picture page(w, h, px);
    for (uint32_t threads : {1u, 3u}) {
        qvtrace::Recording rec;
        Owned out(encode_webp_balanced(&page.image, 4000, threads, &s));
        EXPECT_GT(out.size(), 0u) << threads;
        size_t variants = 0, written = 0;
        for (const auto& e : rec.candidates()) {
            if (e.encoder != "gray_webp") continue;
            ++variants;
            written += e.size > 0 ? 1 : 0;
        }
        EXPECT_EQ(4u, variants) << threads << ": " << describe(rec.candidates());
        EXPECT_EQ(0u, written) << threads;
    }
}
