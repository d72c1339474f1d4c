// The face-aware PNG path: face-weighted error, face-weighted palettes and the
// three qualities with faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine_internal.h"
#include "face_mask.h"
#include "png_faces.h"
#include "png_lossless.h"
#include "png_palette.h"
#include "png_recompress.h"
#include "png_writer.h"
#include "test_files.h"
#include "trace.h"

namespace {

QVStrategy strategy() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

// A soft background with a detailed, colourful "face" in the middle: 2 x 2
// blocks of 40 colours that a palette weighted to the face can hold.
constexpr uint32_t kW = 160, kH = 120;
const QVFaceRegion kFace = {50, 30, 110, 90};

std::vector<uint8_t> portrait(int background_noise_bits = 0) {
    std::mt19937 random(11);
    std::vector<uint8_t> face_colours(40 * 3);
    for (auto& c : face_colours) c = uint8_t(random());
    std::vector<uint8_t> p = qvtest::gradient_rgba(kW, kH);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* px = &p[(size_t{y} * kW + x) * 4];
            const bool face = x >= kFace.left && x < kFace.right && y >= kFace.top && y < kFace.bottom;
            const size_t colour = ((x / 2) * 7 + (y / 2) * 13) % 40;
            for (int c = 0; c < 3; ++c) {
                if (face) {
                    px[c] = face_colours[colour * 3 + c];
                } else if (background_noise_bits > 0) {
                    const int mask = (1 << background_noise_bits) - 1;
                    px[c] = uint8_t((px[c] & ~mask) | int(random() & mask));
                }
            }
        }
    }
    return p;
}

struct Mask {
    uint8_t* data;
    explicit Mask(const QVImage& image, const QVFaceRegion& face = kFace)
        : data(build_face_mask(image.width, image.height, &image, &face, 1)) {}
    ~Mask() { std::free(data); }
};

std::vector<uint8_t> take(QVBuffer b) {
    std::vector<uint8_t> v(b.data, b.data + b.size);
    std::free(b.data);
    return v;
}

int count(const qvtrace::Recording& rec, const char* encoder, int setting) {
    int n = 0;
    for (const auto& e : rec.candidates()) n += e.encoder == encoder && e.setting == setting;
    return n;
}

}  // namespace

TEST(FaceWeightedError, WeighsByMaskAndAlpha) {
    // Four pixels: full weight, partial weight, transparent, outside the faces.
    std::vector<uint8_t> original = {100, 50, 20, 255, 10, 10, 10, 128, 5, 5, 5, 0, 200, 200, 200, 255};
    std::vector<uint8_t> candidate = {98, 50, 23, 255, 10, 12, 10, 128, 9, 9, 9, 0, 0, 0, 0, 255};
    const uint8_t mask[4] = {255, 100, 255, 0};
    const QVImage image{original.data(), 4, 1};
    const std::vector<uint8_t> png = qvtest::png_bytes(candidate, 4, 1);

    // Pixel 0: 2*((2-0)^2 + (-3-0)^2) + 4 + 9 = 39 at weight 255*255; pixel 1:
    // 2*(2^2 + 2^2) + 4 = 20 at weight 100*128.
    const double expected = (65025.0 * 39 + 12800.0 * 20) / (65025.0 + 12800.0);
    EXPECT_DOUBLE_EQ(expected, face_weighted_error(&image, mask, png.data(), png.size()));

    const double inf = std::numeric_limits<double>::infinity();
    const uint8_t no_face[4] = {0, 0, 255, 0};  // only the transparent pixel is masked
    EXPECT_EQ(inf, face_weighted_error(&image, no_face, png.data(), png.size()));
    EXPECT_EQ(inf, face_weighted_error(&image, mask, png.data(), 0));
    const std::vector<uint8_t> junk(64, 0x42);
    EXPECT_EQ(inf, face_weighted_error(&image, mask, junk.data(), junk.size()));
    const std::vector<uint8_t> wider = qvtest::png_bytes(std::vector<uint8_t>(5 * 4, 255), 5, 1);
    EXPECT_EQ(inf, face_weighted_error(&image, mask, wider.data(), wider.size()));
    EXPECT_EQ(0.0, face_weighted_error(&image, mask, qvtest::png_bytes(original, 4, 1).data(),
                                       qvtest::png_bytes(original, 4, 1).size()));
}

TEST(FacePalettes, FittingResultsAreRankedByFaceErrorNotSize) {
    std::vector<uint8_t> pixels = portrait();
    const QVImage image{pixels.data(), kW, kH};
    const QVStrategy s = strategy();
    Mask mask(image);
    ASSERT_NE(nullptr, mask.data);

    // A coarse file that fits: posterized by 32, faces and all.
    QVBuffer coarse = write_png(&image, false, 32, nullptr, nullptr, QV_PNG_NO_CAP, false, 9);
    ASSERT_GT(coarse.size, 0u);
    const double coarse_error = face_weighted_error(&image, mask.data, coarse.data, coarse.size);
    const size_t target = 10000000;
    {
        qvtrace::Recording rec;
        // The coarse file's bytes, not its address: try_face_palettes releases it
        // when it finds better, and the new file may be allocated at the same place.
        const std::vector<uint8_t> coarse_bytes(coarse.data, coarse.data + coarse.size);
        QVBuffer best = try_face_palettes(&image, &image, &kFace, 1, target, true, coarse, &s);
        // Both portrait weights were tried, at 96 colours without a test.
        EXPECT_EQ(1, count(rec, "face_palette", s.portrait_weights[0]));
        EXPECT_EQ(1, count(rec, "face_palette", s.portrait_weights[1]));
        EXPECT_NE(coarse_bytes, std::vector<uint8_t>(best.data, best.data + best.size));
        EXPECT_LT(face_weighted_error(&image, mask.data, best.data, best.size), coarse_error);
        std::free(best.data);
    }

    // A best larger than the target counts as infinitely bad, even an exact one.
    std::vector<uint8_t> noisy = portrait(3);
    const QVImage noisy_image{noisy.data(), kW, kH};
    size_t palette_sizes = 0;
    for (uint8_t weight : s.portrait_weights) {
        QVBuffer p = encode_png_palette(&noisy_image, 96, false, true, 0, mask.data, weight);
        palette_sizes = std::max(palette_sizes, p.size);
        std::free(p.data);
    }
    QVBuffer exact = write_png(&noisy_image, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9);
    ASSERT_GT(exact.size, palette_sizes);
    uint8_t* const exact_data = exact.data;
    const std::vector<uint8_t> exact_bytes(exact.data, exact.data + exact.size);
    QVBuffer kept = try_face_palettes(&noisy_image, &noisy_image, &kFace, 1, 0, true, exact, &s);
    EXPECT_EQ(exact_data, kept.data);  // no target: nothing to do
    kept = try_face_palettes(&noisy_image, &noisy_image, &kFace, 0, palette_sizes, true, kept, &s);
    EXPECT_EQ(exact_data, kept.data);  // no faces
    kept = try_face_palettes(&noisy_image, &noisy_image, &kFace, 1, 100, true, kept, &s);
    EXPECT_EQ(exact_data, kept.data);  // no palette fits 100 bytes: nothing replaces it
    // Replaced: the exact file is released, and the palette file may be allocated at its place.
    kept = try_face_palettes(&noisy_image, &noisy_image, &kFace, 1, palette_sizes, true, kept, &s);
    EXPECT_NE(exact_bytes, std::vector<uint8_t>(kept.data, kept.data + kept.size));
    EXPECT_LE(kept.size, palette_sizes);
    EXPECT_GT(face_weighted_error(&noisy_image, mask.data, kept.data, kept.size), 0.0);
    std::free(kept.data);
}

TEST(PngFaces, LosslessRunsFaceJobsOnlyWhenTheFacesLostDetail) {
    const QVStrategy s = strategy();
    // Background in steps of 4 and a noisy face: posterizing does not pay, the
    // lossless file is exact, and no face job runs.
    {
        std::vector<uint8_t> pixels = portrait();
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i % 4 != 3) pixels[i] &= 0xFC;
        }
        const QVImage image{pixels.data(), kW, kH};
        const std::vector<uint8_t> original = qvtest::png_bytes(pixels, kW, kH);
        qvtrace::Recording rec;
        std::vector<uint8_t> out = take(qv_encode(&image, QV_FORMAT_PNG, QV_FORMAT_PNG, QV_QUALITY_LOSSLESS,
                                                  original.data(), original.size(), &kFace, 1, 1, &s));
        ASSERT_FALSE(rec.choices().empty());
        EXPECT_EQ("encode_png_faces", rec.choices()[0].encoder);
        EXPECT_EQ(1, count(rec, "png_colour", 4));  // only the lossless path's own step-4 file
        EXPECT_EQ(0, count(rec, "png_colour", 5));
        EXPECT_EQ(take(encode_png_lossless(original.data(), original.size(), &image, 1)), out);
    }
    // Noise in the background's lowest two bits: the step-4 file wins the lossless
    // path and blurs the face too, so face-blended files are tried.
    {
        std::vector<uint8_t> pixels = portrait(2);
        const QVImage image{pixels.data(), kW, kH};
        const std::vector<uint8_t> original = qvtest::png_bytes(pixels, kW, kH);
        const std::vector<uint8_t> lossless =
            take(encode_png_lossless(original.data(), original.size(), &image, 1));
        Mask mask(image);
        const double lossless_error =
            face_weighted_error(&image, mask.data, lossless.data(), lossless.size());
        ASSERT_GT(lossless_error, 0.0);

        qvtrace::Recording rec;
        std::vector<uint8_t> out = take(encode_png_faces(&image, original.data(), original.size(), &kFace, 1,
                                                         QV_QUALITY_LOSSLESS, 1, &s));
        EXPECT_EQ(2, count(rec, "png_colour", 4));
        ASSERT_FALSE(out.empty());
        EXPECT_LE(out.size(), lossless.size());
        if (out != lossless) {
            EXPECT_LT(face_weighted_error(&image, mask.data, out.data(), out.size()), lossless_error);
        }
        // The same bytes with the jobs side by side.
        EXPECT_EQ(out, take(encode_png_faces(&image, original.data(), original.size(), &kFace, 1,
                                             QV_QUALITY_LOSSLESS, 3, &s)));
    }
}

TEST(PngFaces, PixelsThatMustBeKeptAreOnlyRecompressed) {
    // A PNG with an ICC profile: the face path does not touch its pixels either.
    std::vector<uint8_t> pixels = portrait();
    const QVImage image{pixels.data(), kW, kH};
    std::vector<qvtest::PngChunk> chunks = qvtest::png_chunks(qvtest::png_bytes(pixels, kW, kH));
    chunks.insert(chunks.begin() + 1, qvtest::PngChunk{"iCCP", {'p', 0, 0, 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1}});
    const std::vector<uint8_t> original = qvtest::png_from_chunks(chunks);
    ASSERT_TRUE(png_must_keep_pixels(original.data(), original.size()));
    const QVStrategy s = strategy();
    EXPECT_EQ(take(png_recompress_idat(original.data(), original.size(), &image)),
              take(encode_png_faces(&image, original.data(), original.size(), &kFace, 1, QV_QUALITY_LOSSLESS,
                                    1, &s)));
}

TEST(PngFaces, BalancedAndExtremeTryFacePalettes) {
    std::vector<uint8_t> pixels = portrait();
    const QVImage image{pixels.data(), kW, kH};
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, kW, kH);
    const QVStrategy s = strategy();

    {
        qvtrace::Recording rec;
        QVBuffer out = qv_encode(&image, QV_FORMAT_PNG, QV_FORMAT_PNG, QV_QUALITY_BALANCED, original.data(),
                                 original.size(), &kFace, 1, 1, &s);
        EXPECT_EQ(1, count(rec, "face_palette", s.portrait_weights[0]));
        EXPECT_EQ(1, count(rec, "face_palette", s.portrait_weights[1]));
        // No block smoothing in the face path.
        EXPECT_EQ(0, count(rec, "block_smoothing", 2) + count(rec, "block_smoothing", 5));
        std::free(out.data);
    }
    {
        // The extreme file fits a target of 1,000,000 / 10, so face palettes compete.
        qvtrace::Recording rec;
        QVBuffer out = encode_png_faces(&image, nullptr, 1000000, &kFace, 1, QV_QUALITY_EXTREME, 1, &s);
        ASSERT_GT(out.size, 0u);
        EXPECT_EQ((std::vector<int>{100}), [&] {
            std::vector<int> scales;
            for (const auto& e : rec.candidates()) {
                if (e.encoder == "extreme_png") scales.push_back(e.scale);
            }
            return scales;
        }());
        EXPECT_EQ(2u, [&] {
            size_t n = 0;
            for (const auto& e : rec.candidates()) n += e.encoder == "face_palette";
            return n;
        }());
        std::free(out.data);
    }
}
