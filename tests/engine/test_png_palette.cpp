// Palette PNGs: both schemes for non-opaque pixels, the limits of each, the
// acceptance test, and the face weighting of the opaque palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "metric.h"
#include "png_palette.h"
#include "test_files.h"

namespace {

using qvtest::flat_picture;
using qvtest::Owned;
using qvtest::Picture;

// The pixels of a PNG the engine wrote, empty unless it is w x h.
std::vector<uint8_t> decode(const Owned& png, uint32_t w, uint32_t h) {
    uint32_t dw = 0, dh = 0;
    std::vector<uint8_t> px = qvtest::engine_png_rgba(png.buf.data, png.buf.size, &dw, &dh);
    if (dw != w || dh != h) return {};
    return px;
}

std::vector<uint8_t> chunk(const Owned& png, const std::string& type) {
    for (const auto& c : qvtest::png_chunks(png.bytes())) {
        if (c.type == type) return c.data;
    }
    return {};
}

bool has_chunk(const Owned& png, const std::string& type) {
    for (const auto& c : qvtest::png_chunks(png.bytes())) {
        if (c.type == type) return true;
    }
    return false;
}

}  // namespace

TEST(PalettePng, AlphaBuckets) {
    struct Case {
        int alpha, bucket, entry_alpha;
    } cases[] = {{1, 0, 1},   {7, 0, 1},      {8, 1, 16},     {23, 1, 16},
                 {24, 2, 32}, {247, 15, 240}, {248, 16, 254}, {254, 16, 254}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.bucket, alpha_bucket(uint8_t(c.alpha))) << c.alpha;
        EXPECT_EQ(c.entry_alpha, alpha_bucket_value(alpha_bucket(uint8_t(c.alpha)))) << c.alpha;
    }
    for (int a = 1; a <= 254; ++a) {
        EXPECT_LE(std::abs(a - alpha_bucket_value(alpha_bucket(uint8_t(a)))), 8) << a;
    }
}

TEST(PalettePng, OpaqueImageIsExactWithBlackAndWhiteLast) {
    Picture p = flat_picture(64, 48);
    QVImage img = p.image();
    Owned png(encode_png_palette(&img, 64, false, false, 0, nullptr, 0));
    ASSERT_GT(png.size(), 0u);
    EXPECT_FALSE(has_chunk(png, "tRNS"));
    std::vector<uint8_t> plte = chunk(png, "PLTE");
    ASSERT_EQ(64u * 3, plte.size());
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 255, 255, 255}),
              std::vector<uint8_t>(plte.end() - 6, plte.end()));
    EXPECT_EQ(p.px, decode(png, 64, 48));

    // Dithering a flat image changes nothing either.
    Owned dithered(encode_png_palette(&img, 64, true, false, 0, nullptr, 0));
    EXPECT_EQ(p.px, decode(dithered, 64, 48));
}

TEST(PalettePng, OpaqueImageNeverUsesBucketPalettes) {
    Picture p = flat_picture(64, 48);
    QVImage img = p.image();
    for (int b : {3, 7, 9, 11})
        EXPECT_EQ(0u, Owned(encode_png_palette(&img, 256, false, false, b, nullptr, 0)).size());
}

TEST(PalettePng, ExactAlphaEntriesAreSharedWithinTolerance) {
    // Alpha 200: a largest channel difference of 15 shares (200 * 15 = 3000 <=
    // 3060), 16 does not (3200). Transparent pixels all share one entry.
    Picture p = flat_picture(32, 32);
    p.set(0, 0, 100, 100, 100, 200);
    p.set(1, 0, 115, 100, 100, 200);  // shares the first entry
    p.set(2, 0, 100, 116, 100, 200);  // new entry
    p.set(3, 0, 10, 10, 10, 0);
    p.set(4, 0, 200, 0, 0, 0);
    p.set(5, 0, 100, 100, 100, 201);  // other alpha: new entry
    QVImage img = p.image();
    Owned png(encode_png_palette(&img, 256, false, false, 0, nullptr, 0));
    ASSERT_GT(png.size(), 0u);
    std::vector<uint8_t> trns = chunk(png, "tRNS");
    EXPECT_EQ(std::vector<uint8_t>({200, 200, 0, 201}), trns);
    std::vector<uint8_t> out = decode(png, 32, 32);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(100, out[4]);  // the shared entry keeps the first pixel's colour
    EXPECT_EQ(116, out[9]);

    // In extreme mode the tolerance is 24480: difference 122 shares at alpha 200.
    p.set(2, 0, 222, 100, 100, 200);
    Owned loose(encode_png_palette(&img, 256, false, true, 0, nullptr, 0));
    EXPECT_EQ(std::vector<uint8_t>({200, 0, 201}), chunk(loose, "tRNS"));
}

TEST(PalettePng, NonOpaquePixelsKeepTheirEntriesAmongOpaqueRuns) {
    // Opaque runs, transparent runs and lone soft pixels, in groups of eight
    // pixels that are all opaque, all transparent or mixed, over a width that
    // leaves a short last group in every row and at the end.
    Picture p = flat_picture(37, 23);
    for (uint32_t y = 0; y < 23; ++y) {
        for (uint32_t x = 0; x < 37; ++x) {
            if ((x + 3 * y) % 29 < 11) p.set(x, y, uint8_t(x * 7), 40, 200, 0);  // transparent, any colour
        }
    }
    const uint32_t soft[][3] = {{0, 0, 100},  {7, 0, 101},   {8, 0, 102},   {36, 0, 103}, {15, 9, 104},
                                {16, 9, 105}, {30, 14, 106}, {35, 22, 107}, {36, 22, 108}};
    for (const auto& s : soft) p.set(s[0], s[1], 120, 60, 30, uint8_t(s[2]));
    QVImage img = p.image();

    // Exact-alpha entries: the soft pixels come back exactly, transparent ones
    // transparent, opaque ones as they were (few enough colours for the palette).
    Owned exact(encode_png_palette(&img, 256, false, false, 0, nullptr, 0));
    ASSERT_GT(exact.size(), 0u);
    std::vector<uint8_t> out = decode(exact, 37, 23);
    ASSERT_EQ(p.px.size(), out.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        if (p.px[i + 3] == 0) {
            EXPECT_EQ(0, out[i + 3]) << i / 4;
        } else {
            EXPECT_EQ(0, std::memcmp(&p.px[i], &out[i], 4)) << i / 4;
        }
    }

    // Alpha buckets (soft pixels are few): each soft pixel takes its bucket's alpha.
    Owned buckets(encode_png_palette(&img, 256, true, false, 3, nullptr, 0));
    ASSERT_GT(buckets.size(), 0u);
    out = decode(buckets, 37, 23);
    ASSERT_EQ(p.px.size(), out.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        const uint8_t a = p.px[i + 3];
        const int expected = a == 0 || a == 255 ? a : alpha_bucket_value(alpha_bucket(a));
        EXPECT_EQ(expected, out[i + 3]) << i / 4;
        if (a == 255) {
            EXPECT_EQ(0, std::memcmp(&p.px[i], &out[i], 3)) << i / 4;
        }
    }
}

TEST(PalettePng, NinetySevenNonOpaqueGroupsFailWithoutBuckets) {
    for (int groups : {96, 97}) {
        Picture p = flat_picture(40, 40);
        for (int i = 0; i < groups; ++i)
            p.set(uint32_t(i % 40), uint32_t(i / 40), 10, 20, 30, uint8_t(1 + i));
        QVImage img = p.image();
        Owned exact(encode_png_palette(&img, 256, false, false, 0, nullptr, 0));
        Owned extreme(encode_png_palette(&img, 256, false, true, 0, nullptr, 0));
        if (groups == 96) {
            EXPECT_GT(exact.size(), 0u);
            EXPECT_EQ(96u, chunk(exact, "tRNS").size());
            EXPECT_EQ(p.px, decode(exact, 40, 40));
        } else {
            EXPECT_EQ(0u, exact.size());
            EXPECT_EQ(0u, extreme.size());
        }
    }
}

TEST(PalettePng, TooFewEntriesLeftForOpaquePixels) {
    // 70 exact-alpha entries leave nothing of 64; of 72 only 2 (< 3 needed).
    Picture p = flat_picture(40, 40);
    for (int i = 0; i < 70; ++i) p.set(uint32_t(i % 40), uint32_t(i / 40), 10, 20, 30, uint8_t(1 + i));
    QVImage img = p.image();
    EXPECT_EQ(0u, Owned(encode_png_palette(&img, 64, false, true, 0, nullptr, 0)).size());
    EXPECT_EQ(0u, Owned(encode_png_palette(&img, 72, false, true, 0, nullptr, 0)).size());
    EXPECT_GT(Owned(encode_png_palette(&img, 73, false, true, 0, nullptr, 0)).size(), 0u);
    // A fully transparent image has no opaque pixel to feed.
    Picture clear(8, 8);
    for (uint32_t i = 0; i < 64; ++i) clear.px[i * 4 + 3] = 0;
    QVImage ci = clear.image();
    EXPECT_EQ(0u, Owned(encode_png_palette(&ci, 256, false, false, 0, nullptr, 0)).size());
}

TEST(PalettePng, BucketPalettesGiveEachBucketItsOwnEntries) {
    // 128 x 128: a transparent quarter, opaque flat colours, and a soft edge of
    // two alpha levels (few enough: at most 1/8 of the opaque pixels).
    Picture p = flat_picture(128, 128);
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 0; x < 32; ++x) p.set(x, y, 0, 0, 0, 0);
        p.set(32, y, 200, 30, 30, 100);  // bucket 6 (alpha 96)
        p.set(33, y, 30, 200, 30, 180);  // bucket 11 (alpha 176)
    }
    QVImage img = p.image();
    Owned png(encode_png_palette(&img, 256, false, false, 3, nullptr, 0));
    ASSERT_GT(png.size(), 0u);
    // Entry 0 transparent, then three entries (of the one colour) for each bucket.
    EXPECT_EQ(std::vector<uint8_t>({0, 96, 96, 96, 176, 176, 176}), chunk(png, "tRNS"));
    std::vector<uint8_t> out = decode(png, 128, 128);
    ASSERT_FALSE(out.empty());
    const uint8_t* soft = &out[(5 * 128 + 32) * 4];
    EXPECT_EQ(200, soft[0]);
    EXPECT_EQ(96, soft[3]);
    EXPECT_EQ(176, out[(5 * 128 + 33) * 4 + 3]);
    EXPECT_EQ(0, out[(5 * 128 + 3) * 4 + 3]);

    // Without transparent pixels, or with too many soft ones, buckets do not apply.
    Picture no_clear = flat_picture(128, 128);
    for (uint32_t y = 0; y < 128; ++y) no_clear.set(32, y, 200, 30, 30, 100);
    QVImage nc = no_clear.image();
    EXPECT_EQ(0u, Owned(encode_png_palette(&nc, 256, false, false, 3, nullptr, 0)).size());
    Picture soft_many = p;
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 34; x < 64; ++x) soft_many.at(x, y)[3] = 128;
    }
    QVImage sm = soft_many.image();
    EXPECT_EQ(0u, Owned(encode_png_palette(&sm, 256, false, false, 3, nullptr, 0)).size());
}

TEST(PalettePng, AcceptanceTestRejectsAPoorPaletteUnlessExtreme) {
    // A smooth two-axis gradient has far more colours than 16 entries can hold.
    Picture p(96, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 96; ++x) p.set(x, y, uint8_t(x * 255 / 95), uint8_t(y * 4), 128, 255);
    }
    QVImage img = p.image();
    EXPECT_EQ(0u, Owned(encode_png_palette(&img, 8, false, false, 0, nullptr, 0)).size());
    Owned extreme(encode_png_palette(&img, 8, false, true, 0, nullptr, 0));
    ASSERT_GT(extreme.size(), 0u);
    EXPECT_EQ(8u * 3, chunk(extreme, "PLTE").size());
    Owned full(encode_png_palette(&img, 256, false, false, 0, nullptr, 0));
    ASSERT_GT(full.size(), 0u);
    std::vector<uint8_t> out = decode(full, 96, 64);
    const QVAcceptLimits limits = {7, 5.0, 11};
    EXPECT_TRUE(accept_with_limits(&img, out.data(), false, &limits));
}

TEST(PalettePng, CappedPaletteIsTheSameFileOrOverItsCap) {
    Picture p(96, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 96; ++x) p.set(x, y, uint8_t(x * 255 / 95), uint8_t(y * 4), 128, 255);
    }
    QVImage img = p.image();
    for (bool dither : {false, true}) {
        Owned full(encode_png_palette(&img, 256, dither, false, 0, nullptr, 0));
        ASSERT_GT(full.size(), 0u);
        for (size_t cap : {full.size(), full.size() + 1, full.size() - 1, size_t{8}}) {
            bool over = false;
            Owned r(encode_png_palette_capped(&img, 256, dither, false, 0, nullptr, 0, nullptr, cap, &over));
            const bool fits = cap >= full.size();
            EXPECT_EQ(!fits, over) << cap;
            EXPECT_EQ(fits ? full.bytes() : std::vector<uint8_t>{}, r.bytes()) << cap;
        }
    }
    // A palette the acceptance test rejects is nothing, not over its cap.
    bool over = true;
    EXPECT_EQ(
        0u, Owned(encode_png_palette_capped(&img, 8, false, false, 0, nullptr, 0, nullptr, 8, &over)).size());
    EXPECT_FALSE(over);
}

TEST(PalettePng, FaceMaskDrawsPaletteEntriesToTheFace) {
    // Left half a gray ramp (the "face"), right half a colour ramp; with few
    // entries the weighted palette serves the masked half better.
    const uint32_t w = 128, h = 64;
    Picture p(w, h);
    std::vector<uint8_t> mask(size_t{w} * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            if (x < w / 2) {
                const uint8_t v = static_cast<uint8_t>(x * 4 + y % 4);
                p.set(x, y, v, v, v, 255);
                mask[size_t{y} * w + x] = 255;
            } else {
                p.set(x, y, static_cast<uint8_t>((x - 64) * 4), static_cast<uint8_t>(y * 4), 128, 255);
            }
        }
    }
    QVImage img = p.image();
    auto face_error = [&](const Owned& png) {
        std::vector<uint8_t> out = decode(png, w, h);
        double e = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w / 2; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const double d = double(p.at(x, y)[c]) - out[(size_t{y} * w + x) * 4 + c];
                    e += d * d;
                }
            }
        }
        return e;
    };
    Owned plain(encode_png_palette(&img, 16, false, true, 0, nullptr, 0));
    Owned weighted(encode_png_palette(&img, 16, false, true, 0, mask.data(), 16));
    ASSERT_GT(plain.size(), 0u);
    ASSERT_GT(weighted.size(), 0u);
    EXPECT_LT(face_error(weighted), face_error(plain));
}

// The plain palette PNG that takes the dithered one's opaque palette from a memo
// is the file it is without the memo; a memo of other settings is not taken.
TEST(PalettePng, MemoOfTheOpaquePaletteGivesTheSameFiles) {
    const uint32_t w = 96, h = 80;
    for (bool alpha : {false, true}) {
        std::vector<uint8_t> px = qvtest::grainy_rgba(w, h);
        if (alpha) {
            // Transparent rows on top and a few half-transparent pixels: entries
            // of their own come before the opaque palette.
            for (size_t i = 0; i < size_t{w} * 10; ++i) px[i * 4 + 3] = 0;
            for (size_t i = size_t{w} * 10; i < size_t{w} * h; i += 97) px[i * 4 + 3] = 128;
        }
        QVImage img{px.data(), w, h};
        for (bool extreme : {false, true}) {
            QVPaletteMemo memo = {};
            Owned dithered(encode_png_palette_memo(&img, 200, true, extreme, 0, nullptr, 0, &memo));
            EXPECT_GT(memo.entries, 0) << alpha << extreme;
            EXPECT_EQ(Owned(encode_png_palette(&img, 200, true, extreme, 0, nullptr, 0)).bytes(),
                      dithered.bytes());
            Owned plain(encode_png_palette(&img, 200, false, extreme, 0, nullptr, 0));
            if (extreme) {
                EXPECT_GT(plain.size(), 0u);
            }
            EXPECT_EQ(plain.bytes(),
                      Owned(encode_png_palette_memo(&img, 200, false, extreme, 0, nullptr, 0, &memo)).bytes())
                << alpha << extreme;
            for (int colours : {64, 200}) {
                // Other colours, or the other extreme flag: quantized afresh.
                const bool other_extreme = colours == 200 ? !extreme : extreme;
                QVPaletteMemo kept = memo;
                EXPECT_EQ(
                    Owned(encode_png_palette(&img, colours, false, other_extreme, 0, nullptr, 0)).bytes(),
                    Owned(encode_png_palette_memo(&img, colours, false, other_extreme, 0, nullptr, 0, &kept))
                        .bytes())
                    << alpha << extreme << colours;
            }
        }
    }
}

// Later palette PNGs of the same image take their clusters from the splits of
// the first one that quantized: smaller budgets, entries left to alpha buckets
// and both flags give the files they give without the memo; a face mask other
// than the recorded one feeds other samples and is quantized afresh.
TEST(PalettePng, MemoOfTheSplitsGivesTheSameSmallerPalettes) {
    const uint32_t w = 96, h = 80;
    std::vector<uint8_t> px = qvtest::grainy_rgba(w, h);
    for (size_t i = 0; i < size_t{w} * 10; ++i) px[i * 4 + 3] = 0;
    for (size_t i = size_t{w} * 10; i < size_t{w} * h; i += 97) px[i * 4 + 3] = 128;
    QVImage img{px.data(), w, h};
    std::vector<uint8_t> mask(size_t{w} * h, 0);
    for (size_t i = size_t{w} * 40; i < size_t{w} * 60; ++i) mask[i] = 255;
    struct Case {
        int colours, bucket_colours;
        bool dither, extreme, masked;
    };
    const Case cases[] = {
        {224, 0, false, true, false}, {64, 0, false, true, false},  {256, 7, false, true, false},
        {128, 9, false, true, false}, {160, 0, true, false, false}, {96, 0, false, true, true},
    };
    QVPaletteMemo memo = {};
    Owned first(encode_png_palette_memo(&img, 256, true, true, 0, nullptr, 0, &memo));
    ASSERT_GT(first.size(), 0u);
    ASSERT_GT(memo.splits.count, 200);
    for (const Case& c : cases) {
        const uint8_t* face = c.masked ? mask.data() : nullptr;
        const int weight = c.masked ? 8 : 0;
        Owned fresh(encode_png_palette(&img, c.colours, c.dither, c.extreme, c.bucket_colours, face, weight));
        Owned taken(encode_png_palette_memo(&img, c.colours, c.dither, c.extreme, c.bucket_colours, face,
                                            weight, &memo));
        if (c.extreme) {
            EXPECT_GT(fresh.size(), 0u) << c.colours << " " << c.bucket_colours;
        }
        EXPECT_EQ(fresh.bytes(), taken.bytes()) << c.colours << " " << c.bucket_colours;
    }
}
