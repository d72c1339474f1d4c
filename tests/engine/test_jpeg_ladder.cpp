// The JPEG quality ladders, the candidate check and the JPEG entry.
//
// Ladder-order tests steer the acceptance test with a metric hook that judges the
// attempt just recorded in the candidate trace ("jpeg_420", "jpeg_444" or
// "jpeg_gray" with its quality): the hook either answers "invalid" (rejection) or
// a perfect comparison, after which the block pass runs on real pixels of a smooth
// image that every quality keeps well.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "jpeg_inspect.h"
#include "metric.h"
#include "test_files.h"
#include "trace.h"

namespace {

struct Attempt {
    std::string kind;  // jpeg_420, jpeg_444, jpeg_gray
    int quality;
    bool operator==(const Attempt& o) const { return kind == o.kind && quality == o.quality; }
};

std::ostream& operator<<(std::ostream& os, const Attempt& a) {
    return os << a.kind << "@" << a.quality;
}

// Judges the most recent attempt of the trace.
using Verdict = std::function<bool(const Attempt&)>;

qvtrace::Recording* g_recording = nullptr;
Verdict g_verdict;

int scripted_metric(const QVImage*, const uint8_t*, bool, QVComparison* out) {
    auto c = g_recording->candidates();
    const bool pass = !c.empty() && g_verdict(Attempt{c.back().encoder, c.back().setting});
    std::memset(out, 0, sizeof *out);
    out->invalid = !pass;
    return 1;
}

// Records the attempts of one call while the verdict decides every acceptance.
class Scripted {
  public:
    explicit Scripted(Verdict v) {
        g_recording = &rec_;
        g_verdict = std::move(v);
        previous_ = set_metric_override(scripted_metric);
    }
    ~Scripted() {
        set_metric_override(previous_);
        g_recording = nullptr;
    }
    std::vector<Attempt> attempts() const {
        std::vector<Attempt> out;
        for (const auto& e : rec_.candidates()) out.push_back({e.encoder, e.setting});
        return out;
    }
    // Size of the recorded attempt, 0 when it was not made.
    uint64_t size_of(const Attempt& a) const {
        for (const auto& e : rec_.candidates()) {
            if (e.encoder == a.kind && e.setting == a.quality) return e.size;
        }
        return 0;
    }

    // The smallest recorded file the verdict passes.
    uint64_t smallest_passing(const Verdict& v) const {
        uint64_t best = 0;
        for (const auto& e : rec_.candidates()) {
            if (e.size != 0 && v(Attempt{e.encoder, e.setting}) && (best == 0 || e.size < best))
                best = e.size;
        }
        return best;
    }

  private:
    qvtrace::Recording rec_;
    QVMetricHook previous_ = nullptr;
};

// A smooth, opaque picture; colour unless gray.
struct Picture {
    std::vector<uint8_t> pixels;
    QVImage image;
    Picture(uint32_t w, uint32_t h, bool gray) : pixels(static_cast<size_t>(w) * h * 4) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = static_cast<uint8_t>(40 + x * 2);
                p[1] = gray ? p[0] : static_cast<uint8_t>(60 + y * 2);
                p[2] = gray ? p[0] : static_cast<uint8_t>(200 - (x + y));
                p[3] = 255;
            }
        }
        image = {pixels.data(), w, h};
    }
};

struct Owned {
    QVBuffer b;
    explicit Owned(QVBuffer buffer) : b(buffer) {}
    ~Owned() { qv_free(b.data); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

QVStrategy builtin() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

Verdict none() {
    return [](const Attempt&) { return false; };
}
Verdict from_quality(int q) {
    return [q](const Attempt& a) { return a.quality >= q; };
}

std::vector<Attempt> both(std::initializer_list<int> qualities, bool full_first = false) {
    std::vector<Attempt> out;
    for (int q : qualities) {
        out.push_back({full_first ? "jpeg_444" : "jpeg_420", q});
        out.push_back({full_first ? "jpeg_420" : "jpeg_444", q});
    }
    return out;
}

std::vector<Attempt> joined(std::vector<Attempt> a, const std::vector<Attempt>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The smallest cap c with (3c) div 5 == size.
size_t cap_stopping_at(size_t size) {
    size_t c = size * 5 / 3;
    while (c * 3 / 5 < size) ++c;
    return c;
}

}  // namespace

TEST(JpegLadder, RejectedEverywhereTheTopRungIsStillTakenWithoutACap) {
    const Picture colour(64, 48, false), gray(64, 48, true);
    QVStrategy full_first = builtin();
    full_first.jpeg_full_chroma_first[0] = 1;
    struct Case {
        const char* what;
        const QVImage* image;
        QVQuality quality;
        QVStrategy strategy;
        std::vector<Attempt> attempts;
        int components, h_samp;  // of the result
    } cases[] = {
        {"balanced colour: 4:2:0 first, the 4:4:4 retry at 100 is kept", &colour.image, QV_QUALITY_BALANCED,
         builtin(), both({78, 69, 61, 86, 93, 97, 100}), 3, 1},
        {"balanced colour, full chroma first: 4:4:4 at 100 is kept at once", &colour.image,
         QV_QUALITY_BALANCED, full_first, joined(both({78, 69, 61, 86, 93, 97}, true), {{"jpeg_444", 100}}),
         3, 1},
        {"lossless colour", &colour.image, QV_QUALITY_LOSSLESS, builtin(), both({88, 92, 96, 99, 100}), 3, 1},
        {"balanced gray: midpoints on the way down, none on the way up",
         &gray.image,
         QV_QUALITY_BALANCED,
         builtin(),
         {{"jpeg_gray", 78},
          {"jpeg_gray", 74},
          {"jpeg_gray", 69},
          {"jpeg_gray", 65},
          {"jpeg_gray", 61},
          {"jpeg_gray", 86},
          {"jpeg_gray", 93},
          {"jpeg_gray", 97},
          {"jpeg_gray", 100}},
         1,
         1},
        {"lossless gray: one try a rung",
         &gray.image,
         QV_QUALITY_LOSSLESS,
         builtin(),
         {{"jpeg_gray", 88}, {"jpeg_gray", 92}, {"jpeg_gray", 96}, {"jpeg_gray", 99}, {"jpeg_gray", 100}},
         1,
         1},
    };
    for (const auto& c : cases) {
        Scripted s(none());
        Owned out(search_jpeg_ladder(c.image, c.image == &gray.image, 0, c.quality, &c.strategy));
        EXPECT_EQ(c.attempts, s.attempts()) << c.what;
        auto facts = qvtest::inspect_jpeg(out.b.data, out.b.size);
        ASSERT_TRUE(facts.ok) << c.what;
        EXPECT_EQ(c.components, facts.components) << c.what;
        EXPECT_EQ(c.h_samp, facts.h_samp) << c.what;
        EXPECT_EQ(s.attempts().back().quality, 100);
        EXPECT_EQ(s.size_of(s.attempts().back()), out.b.size) << c.what;
    }
}

TEST(JpegLadder, GrayMidpointNeedsAGapOfFour) {
    const Picture gray(64, 48, true);
    struct Case {
        uint8_t balanced[7];
        std::vector<int> qualities;
    } cases[] = {
        {{78, 74, 61, 86, 93, 97, 100}, {78, 76, 74, 68, 61, 86, 93, 97, 100}},  // gaps 4 and 13
        {{78, 75, 61, 86, 93, 97, 100}, {78, 75, 68, 61, 86, 93, 97, 100}},      // gap 3: none
        {{99, 64, 61, 62, 63, 70, 100}, {99, 82, 64, 61, 62, 63, 70, 100}},      // (99 + 64 + 1) div 2
    };
    for (const auto& c : cases) {
        QVStrategy st = builtin();
        std::memcpy(st.jpeg_balanced, c.balanced, 7);
        Scripted s(none());
        Owned out(search_jpeg_ladder(&gray.image, true, 0, QV_QUALITY_BALANCED, &st));
        std::vector<Attempt> expected;
        for (int q : c.qualities) expected.push_back({"jpeg_gray", q});
        EXPECT_EQ(expected, s.attempts()) << int{c.balanced[1]};
        EXPECT_GT(out.b.size, 0u);
    }
}

TEST(JpegLadder, WithACapNothingIsForced) {
    const Picture colour(64, 48, false);
    const QVStrategy st = builtin();
    Scripted s(none());
    Owned out(search_jpeg_ladder(&colour.image, false, 1u << 30, QV_QUALITY_LOSSLESS, &st));
    EXPECT_EQ(0u, out.b.size);
    EXPECT_EQ(both({88, 92, 96, 99, 100}), s.attempts());
}

TEST(JpegLadder, BalancedStopsAtTheFirstPassWithoutACap) {
    const Picture colour(64, 48, false);
    const QVStrategy st = builtin();
    Scripted s(from_quality(86));
    Owned out(search_jpeg_ladder(&colour.image, false, 0, QV_QUALITY_BALANCED, &st));
    EXPECT_EQ(joined(both({78, 69, 61}), {{"jpeg_420", 86}}), s.attempts());
    EXPECT_EQ(s.size_of({"jpeg_420", 86}), out.b.size);
}

TEST(JpegLadder, BalancedWithACapGoesDownWhileAboveThreeFifths) {
    const Picture colour(96, 96, false);
    const QVStrategy st = builtin();
    uint64_t s78 = 0;
    {
        Scripted probe(from_quality(0));
        Owned out(search_jpeg_ladder(&colour.image, false, 0, QV_QUALITY_BALANCED, &st));
        s78 = probe.size_of({"jpeg_420", 78});
        ASSERT_EQ(s78, out.b.size);
    }
    {
        // The result is exactly three fifths of the cap: the ladder stops.
        Scripted s(from_quality(0));
        Owned out(search_jpeg_ladder(&colour.image, false, cap_stopping_at(s78), QV_QUALITY_BALANCED, &st));
        EXPECT_EQ((std::vector<Attempt>{{"jpeg_420", 78}}), s.attempts());
        EXPECT_EQ(s78, out.b.size);
    }
    {
        // One byte above three fifths: the ladder goes on to 69, which is smaller
        // and stops it when it is within three fifths.
        const size_t cap = cap_stopping_at(s78 - 1);
        Scripted s(from_quality(0));
        Owned out(search_jpeg_ladder(&colour.image, false, cap, QV_QUALITY_BALANCED, &st));
        const uint64_t s69 = s.size_of({"jpeg_420", 69});
        ASSERT_LE(s69, cap * 3 / 5) << "the picture is meant to shrink well from 78 to 69";
        EXPECT_EQ((std::vector<Attempt>{{"jpeg_420", 78}, {"jpeg_420", 69}}), s.attempts());
        EXPECT_EQ(s69, out.b.size);
    }
    {
        // A cap just above the 78 result: 69 is still above three fifths, so 61
        // follows; it is rejected, and 86 is not tried because 69 already passed.
        const size_t cap = s78 + 1;
        Scripted s([](const Attempt& a) { return a.quality != 61; });
        Owned out(search_jpeg_ladder(&colour.image, false, cap, QV_QUALITY_BALANCED, &st));
        ASSERT_GT(s.size_of({"jpeg_420", 69}), cap * 3 / 5);
        EXPECT_EQ(joined({{"jpeg_420", 78}, {"jpeg_420", 69}}, both({61})), s.attempts());
        EXPECT_EQ(s.size_of({"jpeg_420", 69}), out.b.size);
    }
}

TEST(JpegLadder, CapIsStrictAndFilesAtOrAboveItAreNeverKept) {
    const Picture colour(96, 96, false);
    const QVStrategy st = builtin();
    uint64_t s78 = 0;
    {
        Scripted probe(from_quality(0));
        Owned out(search_jpeg_ladder(&colour.image, false, 0, QV_QUALITY_BALANCED, &st));
        s78 = out.b.size;
    }
    // A cap equal to the 78 result rejects that file; the 4:4:4 retry or a lower
    // rung has to come in under it.
    Scripted s(from_quality(0));
    Owned out(search_jpeg_ladder(&colour.image, false, s78, QV_QUALITY_BALANCED, &st));
    EXPECT_GT(out.b.size, 0u);
    EXPECT_LT(out.b.size, s78);
    EXPECT_EQ((Attempt{"jpeg_444", 78}), s.attempts().at(1)) << "the 4:2:0 file was too large";
    // A cap below anything the ladder can make: nothing, also at 100.
    Scripted tiny(from_quality(0));
    Owned none_out(search_jpeg_ladder(&colour.image, false, 50, QV_QUALITY_BALANCED, &st));
    EXPECT_EQ(0u, none_out.b.size);
}

TEST(JpegLadder, ExtremeRefinesBetweenTheLastFailureAndTheFirstPass) {
    const Picture colour(64, 48, false), gray(64, 48, true);
    const QVStrategy st = builtin();
    {
        // 47 fails, 56 passes: 49, 51 and 53 are tried twice each, and the smallest
        // passing file is the result.
        Scripted s(from_quality(50));
        Owned out(search_jpeg_ladder(&colour.image, false, 0, QV_QUALITY_EXTREME, &st));
        EXPECT_EQ(joined(joined(both({47}), {{"jpeg_420", 56}}), both({49, 51, 53})), s.attempts());
        EXPECT_EQ(s.smallest_passing(from_quality(50)), out.b.size);
    }
    {
        Scripted s(from_quality(50));
        Owned out(search_jpeg_ladder(&gray.image, true, 0, QV_QUALITY_EXTREME, &st));
        EXPECT_EQ((std::vector<Attempt>{{"jpeg_gray", 47},
                                        {"jpeg_gray", 56},
                                        {"jpeg_gray", 49},
                                        {"jpeg_gray", 51},
                                        {"jpeg_gray", 53}}),
                  s.attempts());
        EXPECT_EQ(s.smallest_passing(from_quality(50)), out.b.size);
    }
    {
        // First rung passes: no refinement, no further rung.
        Scripted s(from_quality(0));
        Owned out(search_jpeg_ladder(&colour.image, false, 0, QV_QUALITY_EXTREME, &st));
        EXPECT_EQ((std::vector<Attempt>{{"jpeg_420", 47}}), s.attempts());
    }
    // Quarter points between 86 and a passing rung d steps higher: m = 86 + d/4 only
    // when d >= 4, o = 86 + d/2 and t = 86 + 3d/4 only above the point before.
    struct Refine {
        uint8_t rung;
        std::vector<int> tried;
    } refines[] = {{92, {87, 89, 90}}, {90, {87, 88, 89}}, {89, {87, 88}}, {88, {87}}, {87, {}}};
    for (const auto& r : refines) {
        QVStrategy custom = builtin();
        const uint8_t compact[7] = {47, 56, 65, 76, 86, r.rung, 100};
        std::memcpy(custom.jpeg_compact, compact, 7);
        Scripted s(from_quality(r.rung));
        Owned out(search_jpeg_ladder(&gray.image, true, 0, QV_QUALITY_EXTREME, &custom));
        std::vector<Attempt> expected;
        for (int q : {47, 56, 65, 76, 86, int{r.rung}}) expected.push_back({"jpeg_gray", q});
        for (int q : r.tried) expected.push_back({"jpeg_gray", q});
        EXPECT_EQ(expected, s.attempts()) << int{r.rung};
    }
}

TEST(JpegEncode, ExtremeKeepsTheBalancedResultWhenOnlyItPasses) {
    const Picture colour(64, 48, false);
    const QVStrategy st = builtin();
    // Qualities of the extreme ladder all fail; the balanced ladder's 78 passes,
    // and it passes again at the extreme level.
    Scripted s([](const Attempt& a) { return a.quality == 78; });
    Owned out(qv_encode_jpeg(&colour.image, 1u << 30, QV_QUALITY_EXTREME, &st));
    const auto attempts = s.attempts();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(joined(both({47, 56, 65, 76, 86, 94, 100}), {{"jpeg_420", 78}}), attempts);
    EXPECT_EQ(s.size_of({"jpeg_420", 78}), out.b.size);
}

TEST(JpegEncode, GrayImageGivesOneComponentAndColourThree) {
    const QVStrategy st = builtin();
    const Picture gray(80, 60, true), colour(80, 60, false);
    for (QVQuality q : {0, 1, 2, 7}) {
        Owned g(qv_encode_jpeg(&gray.image, 0, q, &st));
        auto facts = qvtest::inspect_jpeg(g.b.data, g.b.size);
        ASSERT_TRUE(facts.ok) << q;
        EXPECT_EQ(1, facts.components) << q;
        EXPECT_TRUE(facts.progressive);
        Owned c(qv_encode_jpeg(&colour.image, 0, q, &st));
        facts = qvtest::inspect_jpeg(c.b.data, c.b.size);
        ASSERT_TRUE(facts.ok) << q;
        EXPECT_EQ(3, facts.components) << q;
    }
}

TEST(JpegEncode, TransparentPixelsBecomeWhite) {
    // Left half fully transparent black, right half opaque mid gray.
    const uint32_t w = 64, h = 32;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = w / 2; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
    }
    const QVImage image = {px.data(), w, h};
    const QVStrategy st = builtin();
    Owned out(qv_encode_jpeg(&image, 0, QV_QUALITY_LOSSLESS, &st));
    auto facts = qvtest::inspect_jpeg(out.b.data, out.b.size);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(1, facts.components) << "white and gray flatten to a gray image";
    auto at = [&](uint32_t x, uint32_t y) { return facts.rgba[(static_cast<size_t>(y) * w + x) * 4]; };
    EXPECT_GE(at(4, 16), 250);
    EXPECT_NEAR(128, at(60, 16), 3);
    EXPECT_EQ(0, px[0]) << "the caller's pixels are not touched";

    // A half-transparent red pixel field is blended onto white, not dropped.
    std::vector<uint8_t> red(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 1] = red[i + 2] = 0;
        red[i + 3] = 128;
    }
    const QVImage half = {red.data(), w, h};
    Owned blended(qv_encode_jpeg(&half, 0, QV_QUALITY_LOSSLESS, &st));
    facts = qvtest::inspect_jpeg(blended.b.data, blended.b.size);
    ASSERT_TRUE(facts.ok);
    EXPECT_NEAR(255, facts.rgba[0], 4);
    EXPECT_NEAR(127, facts.rgba[1], 6);
    EXPECT_NEAR(127, facts.rgba[2], 6);
}

TEST(JpegEncode, JpegSourceNeverGrows) {
    // Through the dispatch: a JPEG original caps the result at its own size.
    const QVStrategy st = builtin();
    auto rgba = qvtest::gradient_rgba(120, 90);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    for (int original_quality : {40, 75, 95}) {
        auto original = qvtest::jpeg_bytes(rgb, 120, 90, 3, original_quality);
        const QVImage image = {rgba.data(), 120, 90};
        for (QVQuality q : {0, 1, 2}) {
            Owned out(qv_encode(&image, QV_FORMAT_JPEG, QV_FORMAT_JPEG, q, original.data(), original.size(),
                                nullptr, 0, 1, &st));
            EXPECT_LT(out.b.size, original.size()) << original_quality << "/" << q;
        }
    }
}

TEST(JpegEncode, EmptyInputsGiveNothing) {
    const QVStrategy st = builtin();
    uint8_t px[4] = {1, 2, 3, 255};
    const QVImage no_pixels = {nullptr, 1, 1}, zero = {px, 0, 1}, one = {px, 1, 1};
    EXPECT_EQ(0u, qv_encode_jpeg(nullptr, 0, 0, &st).size);
    EXPECT_EQ(0u, qv_encode_jpeg(&no_pixels, 0, 0, &st).size);
    EXPECT_EQ(0u, qv_encode_jpeg(&zero, 0, 0, &st).size);
    EXPECT_EQ(0u, qv_encode_jpeg(&one, 0, 0, nullptr).size);
    Owned single(qv_encode_jpeg(&one, 0, 0, &st));
    EXPECT_GT(single.b.size, 0u);
}

TEST(JpegCandidate, CorruptOrMismatchedCandidatesAreRejectedSilently) {
    const Picture colour(64, 48, false);
    QVBuffer good = encode_jpeg_rows(colour.image.rgba, 64, 48, 64 * 4, 90, false, false, false);
    ASSERT_GT(good.size, 100u);
    std::vector<uint8_t> jpeg(good.data, good.data + good.size);
    qv_free(good.data);
    EXPECT_TRUE(accept_jpeg_candidate(&colour.image, jpeg.data(), jpeg.size(), QV_QUALITY_BALANCED));

    auto garbled = jpeg;
    for (size_t i = 30; i < 60; ++i) garbled[i] ^= 0x5A;  // inside the quantisation and Huffman tables
    auto no_soi = jpeg;
    no_soi[1] = 0xD9;
    std::vector<uint8_t> header_only(jpeg.begin(), jpeg.begin() + 20);
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);  // a warning, not an error
    const Picture other(48, 64, false);

    struct Case {
        const char* what;
        const QVImage* image;
        const std::vector<uint8_t>* bytes;
    } cases[] = {
        {"garbled tables", &colour.image, &garbled},
        {"no start of image", &colour.image, &no_soi},
        {"header cut short", &colour.image, &header_only},
        {"other size", &other.image, &jpeg},
    };
    std::string console = qvtest::captured_stderr([&] {
        for (const auto& c : cases) {
            EXPECT_FALSE(
                accept_jpeg_candidate(c.image, c.bytes->data(), c.bytes->size(), QV_QUALITY_BALANCED))
                << c.what;
        }
        // A truncated scan decodes with padding; whatever the verdict, it is quiet.
        (void)accept_jpeg_candidate(&colour.image, truncated.data(), truncated.size(), QV_QUALITY_BALANCED);
        EXPECT_FALSE(accept_jpeg_candidate(&colour.image, nullptr, 10, QV_QUALITY_BALANCED));
        EXPECT_FALSE(accept_jpeg_candidate(&colour.image, jpeg.data(), 0, QV_QUALITY_BALANCED));
    });
    EXPECT_EQ("", console);
}

TEST(JpegCandidate, JudgesAtTheGivenLevel) {
    // A candidate 8 levels brighter on every channel: within the luma limit of
    // extreme (11), beyond those of balanced (7) and lossless (4).
    const Picture colour(64, 48, false);
    std::vector<uint8_t> brighter = colour.pixels;
    for (size_t i = 0; i < brighter.size(); i += 4) {
        for (int c = 0; c < 3; ++c) brighter[i + c] = static_cast<uint8_t>(brighter[i + c] + 8);
    }
    QVBuffer j = encode_jpeg_rows(brighter.data(), 64, 48, 64 * 4, 100, true, false, false);
    ASSERT_GT(j.size, 0u);
    EXPECT_TRUE(accept_jpeg_candidate(&colour.image, j.data, j.size, QV_QUALITY_EXTREME));
    EXPECT_FALSE(accept_jpeg_candidate(&colour.image, j.data, j.size, QV_QUALITY_BALANCED));
    EXPECT_FALSE(accept_jpeg_candidate(&colour.image, j.data, j.size, QV_QUALITY_LOSSLESS));
    qv_free(j.data);
}

TEST(EngineSelfTest, JpegPartOfTheSelfTestHolds) {
    // The JPEG the self-test makes: its 32x32 picture, no cap, lossless.
    std::vector<uint8_t> px(32 * 32 * 4);
    for (uint32_t i = 0; i < 1024; ++i) {
        px[i * 4] = static_cast<uint8_t>(i % 256);
        px[i * 4 + 1] = static_cast<uint8_t>(i / 4);
        px[i * 4 + 2] = static_cast<uint8_t>(255 - i % 256);
        px[i * 4 + 3] = 255;
    }
    const QVImage image = {px.data(), 32, 32};
    Owned out(encode_jpeg_default(&image, 0, QV_QUALITY_LOSSLESS));
    ASSERT_GE(out.b.size, 2u);
    EXPECT_EQ(0xFF, out.b.data[0]);
    EXPECT_EQ(0xD8, out.b.data[1]);
}
