// qv_encode's choice of encoder and size target, qv_encode_page_png and the
// size-target helpers. The chosen path is read from the candidate trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "png_writer.h"
#include "test_files.h"
#include "trace.h"

namespace {

using qvtest::Owned;

// image borrows the memory of px, so px must be declared first: members are initialised in the
// order of declaration. Don't copy a Fixture, as the copy's image would still point into the first
// one's vector.
struct Fixture {
    std::vector<uint8_t> px = qvtest::gradient_rgba(24, 16);
    QVImage image{px.data(), 24, 16};
    QVStrategy strategy;
    Fixture() { qv_default_strategy(&strategy); }
};

// Deliberately not a multiple of ten, which makes the rounding visible: 3 * 1000009 / 10 gives
// 300002, while dividing first would give 300000.
constexpr size_t kOriginal = 1000009;

}  // namespace

TEST(EncodeDispatch, SizeTargets) {
    struct Case {
        size_t n, balanced_png, extreme_png, extreme_webp;
    } cases[] = {{0, 0, 0, 0},
                 {9, 2, 0, 0},
                 {10, 3, 1, 0},
                 {34, 10, 3, 1},
                 {1000, 300, 100, 30},
                 {kOriginal, 300002, 100000, 30000},
                 {1000000, 300000, 100000, 30000}};
    // The targets are floors of 30%, 10% and 3%. For 34 that is 102 / 10 = 10, 34 / 10 = 3 and 102
    // / 100 = 1. Small inputs reach 0, a target that no output can meet.
    for (const auto& c : cases) {
        EXPECT_EQ(c.balanced_png, balanced_png_target(c.n)) << c.n;
        EXPECT_EQ(c.extreme_png, extreme_png_target(c.n)) << c.n;
        EXPECT_EQ(c.extreme_webp, extreme_webp_target(c.n)) << c.n;
    }
    // No overflow at the top of the range: the exact floors of 3n/10 and 3n/100.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX / 3 + 1}) {
        // Three times n needs more bits than size_t has, so the expected value is worked out in
        // 128 bits. SIZE_MAX / 3 + 1 is the smallest n whose triple overflows.
        const unsigned __int128 wide = n;
        EXPECT_EQ(static_cast<size_t>(wide * 3 / 10), balanced_png_target(n)) << n;
        EXPECT_EQ(static_cast<size_t>(wide * 3 / 100), extreme_webp_target(n)) << n;
        EXPECT_EQ(n / 10, extreme_png_target(n));
    }
}

TEST(EncodeDispatch, FitsTargetNeedsOneByteToTarget) {
    // Size 0 means that an encoder produced nothing, so it must not win as the smallest candidate.
    EXPECT_FALSE(fits_size_target(0, 100));
    EXPECT_TRUE(fits_size_target(1, 100));
    // The target itself still fits; the limit is inclusive.
    EXPECT_TRUE(fits_size_target(100, 100));
    EXPECT_FALSE(fits_size_target(101, 100));
    EXPECT_FALSE(fits_size_target(1, 0));
}

TEST(EncodeDispatch, ChoosesEncoderAndTarget) {
    Fixture f;
    const QVFaceRegion face = {2, 2, 10, 10};
    // In the rows, formats 1, 2 and 3 are PNG, WebP and JPEG, and qualities 0, 1 and 2 are
    // balanced, extreme and lossless. quality_used is the quality after unknown values have become
    // 0. A target of 0 means that none was set: a JPEG is held to the original's size only if the
    // original was a JPEG too, and the balanced modes get a target only for a PNG source. Balanced
    // WebP of a PNG aims at a tenth, 1000009 / 10 = 100000.
    struct Case {
        const char* what;
        QVFormat source, output;
        QVQuality quality;
        size_t original_size;
        bool faces;
        const char* encoder;  // nullptr: nothing is chosen
        int quality_used;
        uint64_t target;
    } cases[] = {
        {"jpeg of a png", 1, 3, 0, kOriginal, false, "qv_encode_jpeg", 0, 0},
        {"jpeg of a jpeg", 3, 3, 1, 1000000, false, "qv_encode_jpeg", 1, 1000000},
        {"jpeg of other", 0, 3, 2, kOriginal, false, "qv_encode_jpeg", 2, 0},
        {"webp extreme", 3, 2, 1, kOriginal, false, "encode_webp_extreme", 1, 30000},
        {"webp lossless", 1, 2, 2, kOriginal, false, "encode_webp_lossless", 2, 0},
        {"webp balanced of a png", 1, 2, 0, kOriginal, false, "encode_webp_balanced", 0, 100000},
        {"webp balanced of a jpeg", 3, 2, 0, kOriginal, false, "encode_webp_balanced", 0, 0},
        {"png with faces, lossless", 1, 1, 2, kOriginal, true, "encode_png_faces", 2, 0},
        {"png with faces, extreme", 3, 1, 1, kOriginal, true, "encode_png_faces", 1, 100000},
        {"png with faces, balanced", 1, 1, 0, kOriginal, true, "encode_png_faces", 0, 300002},
        {"png lossless", 1, 1, 2, kOriginal, false, "encode_png_lossless", 2, 0},
        {"png extreme", 3, 1, 1, kOriginal, false, "encode_png_extreme", 1, 100000},
        {"png balanced of a png", 1, 1, 0, kOriginal, false, "encode_png_balanced", 0, 300002},
        {"png balanced of a jpeg", 3, 1, 0, kOriginal, false, "encode_png_auto", 0, 0},
        {"png balanced of a webp", 2, 1, 0, kOriginal, false, "encode_png_auto", 0, 0},
        {"quality 7 is balanced", 1, 1, 7, kOriginal, false, "encode_png_balanced", 0, 300002},
        {"quality -1 is balanced", 1, 2, -1, kOriginal, false, "encode_webp_balanced", 0, 100000},
        {"output 0", 1, 0, 0, kOriginal, false, nullptr, 0, 0},
        {"output 4", 1, 4, 0, kOriginal, false, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        // Has to exist before the call, since the choices are read from what it records, and is
        // new for each case so that choices[0] belongs to this call.
        qvtrace::Recording rec;
        Owned out(qv_encode(&f.image, c.source, c.output, c.quality, nullptr, c.original_size,
                            c.faces ? &face : nullptr, c.faces ? 1 : 0, 1, &f.strategy));
        auto choices = rec.choices();
        // An output format that can't be written must end without a choice and without bytes. The
        // continue keeps the checks below from indexing an empty list.
        if (c.encoder == nullptr) {
            EXPECT_TRUE(choices.empty()) << c.what;
            EXPECT_EQ(0u, out.size()) << c.what;
            continue;
        }
        // The dispatcher's choice comes first; the encoder may record its own after it.
        ASSERT_GE(choices.size(), 1u) << c.what;
        EXPECT_EQ(c.encoder, choices[0].encoder) << c.what;
        EXPECT_EQ(c.quality_used, choices[0].setting) << c.what;
        EXPECT_EQ(c.target, choices[0].size) << c.what;
    }
}

TEST(EncodeDispatch, BalancedPngOfNonPngIsPlainAutoEncode) {
    Fixture f;
    // The reference output. Comparing bytes works only while the encoder gives the same result for
    // the same pixels.
    Owned direct(encode_png_auto(&f.image));
    ASSERT_GT(direct.size(), 0u);
    // Whatever its size: the original here is only 10 bytes.
    for (QVQuality q : {0, 7}) {
        // If the 10-byte original were turned into a size target, no PNG could meet it, so equal
        // bytes show that it plays no part. Quality 7 has to take the same route as 0.
        Owned viaDispatch(qv_encode(&f.image, QV_FORMAT_JPEG, QV_FORMAT_PNG, q, nullptr, 10, nullptr, 0, 1, &f.strategy));
        EXPECT_EQ(direct.bytes(), viaDispatch.bytes()) << q;
    }
}

TEST(EncodeDispatch, RefusesMissingInputs) {
    Fixture f;
    QVImage no_pixels{nullptr, 24, 16};
    // Has a valid pointer but no width, so the size must be checked apart from the pointer.
    QVImage empty{f.px.data(), 0, 16};
    EXPECT_EQ(0u, Owned(qv_encode(nullptr, 3, 1, 0, nullptr, 0, nullptr, 0, 1, &f.strategy)).size());
    EXPECT_EQ(0u, Owned(qv_encode(&no_pixels, 3, 1, 0, nullptr, 0, nullptr, 0, 1, &f.strategy)).size());
    EXPECT_EQ(0u, Owned(qv_encode(&empty, 3, 1, 0, nullptr, 0, nullptr, 0, 1, &f.strategy)).size());
    EXPECT_EQ(0u, Owned(qv_encode(&f.image, 3, 1, 0, nullptr, 0, nullptr, 0, 1, nullptr)).size());
    EXPECT_EQ(0u, Owned(qv_encode_page_png(nullptr, 0, nullptr, 0, &f.strategy)).size());
    EXPECT_EQ(0u, Owned(qv_encode_page_png(&f.image, 0, nullptr, 0, nullptr)).size());
    // A face count without faces counts as no faces.
    qvtrace::Recording rec;
    // The count of 5 comes with a null pointer. Trusting the count alone would pick
    // encode_png_faces and read regions that aren't there; the choice must be the one made for a
    // JPEG source without faces.
    Owned out(qv_encode(&f.image, 3, 1, 0, nullptr, 0, nullptr, 5, 1, &f.strategy));
    ASSERT_GE(rec.choices().size(), 1u);
    EXPECT_EQ("encode_png_auto", rec.choices()[0].encoder);
}

TEST(EncodeDispatch, PagePngStartsFromTheQuickPngAndNeverGrows) {
    Fixture f;
    // Made separately with the same pixels, to know the size that the page encoder's first step
    // should reach.
    Owned quick(encode_png_fast(&f.image));
    ASSERT_GT(quick.size(), 0u);
    const QVFaceRegion face = {1, 1, 9, 9};
    struct Case {
        QVQuality quality;
        bool faces;
        const char* second;
    } cases[] = {{0, false, "encode_png_balanced"}, {7, false, "encode_png_balanced"},
                 {1, false, "encode_png_extreme"},  {2, false, "encode_png_lossless"},
                 {2, true, "encode_png_faces"},     {0, true, "encode_png_faces"}};
    for (const auto& c : cases) {
        qvtrace::Recording rec;
        Owned page(qv_encode_page_png(&f.image, c.quality, c.faces ? &face : nullptr, c.faces ? 1 : 0, &f.strategy));
        ASSERT_GT(page.size(), 0u) << c.second;
        // The quick PNG is the upper bound: if the second encoder does no better, the result must
        // still be no larger than it.
        EXPECT_LE(page.size(), quick.size()) << c.second;
        auto entries = rec.entries();
        // First the quick PNG (zlib level 3 colour write), then the second encoder
        // with the quick PNG's size as the original's.
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(QV_TRACE_KIND_CANDIDATE, entries[0].kind);
        EXPECT_EQ(quick.size(), entries[0].size);
        auto choices = rec.choices();
        ASSERT_GE(choices.size(), 1u);
        EXPECT_EQ(c.second, choices[0].encoder);
        // The size recorded here is the whole quick PNG, unlike the choices of qv_encode, which
        // record a fraction of the original such as 300002 of 1000009.
        EXPECT_EQ(quick.size(), choices[0].size);
    }
}

TEST(EncodeDispatch, SelfTestJudgesEachOutputBySignature) {
    // A real 32x32 PNG from the engine, a lossless WebP of the same size and a
    // JPEG start; each check fails on its own when its output is wrong.
    std::vector<uint8_t> px(32 * 32 * 4, 200);
    QVImage image{px.data(), 32, 32};
    Owned png(encode_png_auto(&image));
    std::vector<uint8_t> webp = qvtest::webp_bytes(px, 32, 32);
    // A valid WebP with half the width, so it can only be refused for its dimensions.
    std::vector<uint8_t> webp_small = qvtest::webp_bytes(std::vector<uint8_t>(16 * 32 * 4, 9), 16, 32);
    uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    uint8_t not_jpeg[] = {0xFF, 0xD9};
    const QVBuffer good_webp{webp.data(), webp.size()};
    // Four bytes are no complete JPEG, yet they are accepted: this output is judged by its start
    // and not decoded.
    const QVBuffer good_jpeg{jpeg, sizeof jpeg};

    EXPECT_TRUE(self_test_outputs_valid(png.buf, good_webp, good_jpeg));
    // One byte short of the eight-byte PNG signature; the length must be checked before the bytes
    // are compared.
    EXPECT_FALSE(self_test_outputs_valid(QVBuffer{png.buf.data, 7}, good_webp, good_jpeg));
    EXPECT_FALSE(self_test_outputs_valid(QVBuffer{jpeg, sizeof jpeg}, good_webp, good_jpeg));
    EXPECT_FALSE(self_test_outputs_valid(png.buf, QVBuffer{nullptr, 0}, good_jpeg));
    EXPECT_FALSE(self_test_outputs_valid(png.buf, QVBuffer{webp_small.data(), webp_small.size()}, good_jpeg));
    // The header at the start survives the cut, so refusing this takes more than a look at the
    // signature.
    EXPECT_FALSE(self_test_outputs_valid(png.buf, QVBuffer{webp.data(), webp.size() / 2}, good_jpeg));
    // One byte is too short to hold the two-byte start marker FF D8.
    EXPECT_FALSE(self_test_outputs_valid(png.buf, good_webp, QVBuffer{jpeg, 1}));
    // Shares the first byte FF with a JPEG start, but D9 marks the end of an image, so both bytes
    // must be compared.
    EXPECT_FALSE(self_test_outputs_valid(png.buf, good_webp, QVBuffer{not_jpeg, sizeof not_jpeg}));
}
