// TIFF, GIF, BMP, PSD and the HEIF family through qv_decode_file, and embedded
// colour profiles converted to sRGB.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "test_files.h"

using namespace qvtest;

namespace {

// A 3 x 2 image whose pixels carry their number 0..5 (row by row) in R and G.
std::vector<uint8_t> numbered() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 6; ++i) p.insert(p.end(), {uint8_t(i * 40), uint8_t(i * 40), 200, 255});
    return p;
}
std::vector<int> order_of(const Decoded& d) {
    std::vector<int> order;
    for (size_t i = 0; i < size_t(d.image.width) * d.image.height; ++i)
        order.push_back(d.image.rgba[i * 4] / 40);
    return order;
}

// Mean absolute difference of two byte images of one size (255 when the sizes differ).
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Gentle gradients only, which lossy coding keeps close.
std::vector<uint8_t> smooth_rgba(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            p.insert(p.end(), {uint8_t(40 + x * 150 / w), uint8_t(60 + y * 120 / h),
                               uint8_t(120 + (x + y) * 50 / (w + h)), 255});
    return p;
}

bool heif_encoders_available() {
    static const bool available = !heif_bytes(gradient_rgba(16, 16), 16, 16, false).empty() &&
                                  !heif_bytes(gradient_rgba(16, 16), 16, 16, true).empty();
    return available;
}

}  // namespace

TEST(DecodeFormats, TiffPixelsPagesAndOrientation) {
    const auto rgba = gradient_rgba(20, 12);
    Decoded plain;
    decode_bytes(tiff_bytes({TiffPage{rgba, 20, 12, false, false, 1, {}}}), "public.tiff", plain);
    ASSERT_EQ(plain.status, QV_DECODE_OK);
    EXPECT_EQ(plain.pixels(), rgba);

    Decoded pages;
    decode_bytes(tiff_bytes({TiffPage{rgba, 20, 12, false, false, 1, {}},
                             TiffPage{rgba, 20, 12, false, false, 1, {}}}),
                 "public.tiff", pages);
    EXPECT_EQ(pages.status, QV_DECODE_ANIMATED);

    // The orientation tag goes through the same transform as EXIF: 5 to 8 included.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {2, 1, 0, 5, 4, 3}, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 0, 1, 2},
        {0, 3, 1, 4, 2, 5}, {3, 0, 4, 1, 5, 2}, {5, 2, 4, 1, 3, 0}, {2, 5, 1, 4, 0, 3},
    };
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        TiffPage page{numbered(), 3, 2, false, false, 1, {}};
        page.orientation = o;
        Decoded d;
        decode_bytes(tiff_bytes({page}), "public.tiff", d);
        ASSERT_EQ(d.status, QV_DECODE_OK);
        EXPECT_EQ(d.image.width, o >= 5 ? 2u : 3u);
        EXPECT_EQ(order_of(d), orders[size_t(o - 1)]);
    }
}

TEST(DecodeFormats, TiffAlphaAndGray) {
    // Unassociated alpha, with the rounding of the premultiplied drawing step.
    std::vector<uint8_t> rgba = {128, 1, 77, 128, 200, 255, 100, 3, 50, 60, 70, 0, 9, 8, 7, 255};
    TiffPage page{rgba, 4, 1, false, false, 1, {}};
    page.alpha = true;
    Decoded d;
    decode_bytes(tiff_bytes({page}), "public.tiff", d);
    ASSERT_EQ(d.status, QV_DECODE_OK);
    EXPECT_EQ(d.pixels(), (std::vector<uint8_t>{128, 2, 78, 128, 170, 255, 85, 3, 0, 0, 0, 0, 9, 8, 7, 255}));

    TiffPage gray{gradient_rgba(8, 8), 8, 8, false, false, 1, {}};
    gray.gray = true;
    Decoded g;
    decode_bytes(tiff_bytes({gray}), "public.tiff", g);
    ASSERT_EQ(g.status, QV_DECODE_OK);
    EXPECT_TRUE(image_is_gray(&g.image));
    EXPECT_EQ(g.px(7, 0)[0], 255);
}

TEST(DecodeFormats, GifStillAnimatedAndTransparent) {
    const std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    // 4 x 3 canvas; the frame covers 3 x 2 at (1, 1) and uses index 3 as transparent.
    GifFrame frame{{0, 1, 3, 2, 3, 0}, 1, 1, 3, 2, 3};
    Decoded d;
    decode_bytes(gif_bytes(4, 3, palette, {frame}), "com.compuserve.gif", d);
    ASSERT_EQ(d.status, QV_DECODE_OK);
    ASSERT_EQ(d.image.width, 4u);
    ASSERT_EQ(d.image.height, 3u);
    const std::vector<uint8_t> clear = {0, 0, 0, 0};
    auto at = [&](uint32_t x, uint32_t y) { return std::vector<uint8_t>(d.px(x, y), d.px(x, y) + 4); };
    EXPECT_EQ(at(0, 0), clear);  // outside the frame
    EXPECT_EQ(at(1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(2, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(at(3, 1), clear);  // the transparent index
    EXPECT_EQ(at(1, 2), (std::vector<uint8_t>{0, 0, 255, 255}));

    GifFrame full{{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}, 0, 0, 4, 3, -1};
    Decoded opaque;
    decode_bytes(gif_bytes(4, 3, palette, {full}), "com.compuserve.gif", opaque);
    ASSERT_EQ(opaque.status, QV_DECODE_OK);
    EXPECT_FALSE(image_has_alpha(&opaque.image));

    // Interlaced rows come back in their places: row y uses palette index y % 3.
    GifFrame interlaced{{}, 0, 0, 2, 11, -1, true};
    for (uint32_t y = 0; y < 11; ++y)
        interlaced.indices.insert(interlaced.indices.end(), {uint8_t(y % 3), uint8_t(y % 3)});
    Decoded rows;
    decode_bytes(gif_bytes(2, 11, palette, {interlaced}), "com.compuserve.gif", rows);
    ASSERT_EQ(rows.status, QV_DECODE_OK);
    for (uint32_t y = 0; y < 11; ++y) EXPECT_EQ(rows.px(1, y)[y % 3], 255) << y;

    GifFrame second = full;
    second.indices.assign(12, 1);
    Decoded animated;
    decode_bytes(gif_bytes(4, 3, palette, {full, second}), "com.compuserve.gif", animated);
    EXPECT_EQ(animated.status, QV_DECODE_ANIMATED);
}

TEST(DecodeFormats, BmpAndPsdComposite) {
    const auto rgba = gradient_rgba(13, 7);  // odd width: BMP rows are padded
    Decoded bmp;
    decode_bytes(bmp_bytes(rgba, 13, 7), "com.microsoft.bmp", bmp);
    ASSERT_EQ(bmp.status, QV_DECODE_OK);
    EXPECT_EQ(bmp.pixels(), rgba);

    Decoded psd;
    decode_bytes(psd_bytes(rgba, 13, 7, false), "com.adobe.photoshop-image", psd);
    ASSERT_EQ(psd.status, QV_DECODE_OK);
    EXPECT_EQ(psd.pixels(), rgba);

    // With an alpha channel: fully opaque and fully clear pixels.
    auto holes = rgba;
    for (size_t i = 0; i < holes.size() / 4; i += 3)
        holes[i * 4] = holes[i * 4 + 1] = holes[i * 4 + 2] = holes[i * 4 + 3] = 0;
    Decoded alpha;
    decode_bytes(psd_bytes(holes, 13, 7, true), "com.adobe.photoshop-image", alpha);
    ASSERT_EQ(alpha.status, QV_DECODE_OK);
    EXPECT_EQ(alpha.pixels(), holes);

    // A header that claims more than the limits is refused before decoding.
    auto huge = psd_bytes(rgba, 13, 7, false);
    const uint8_t height_100001[4] = {0x00, 0x01, 0x86, 0xA1};
    std::memcpy(&huge[14], height_100001, 4);
    Decoded big;
    decode_bytes(huge, "com.adobe.photoshop-image", big);
    EXPECT_EQ(big.status, QV_DECODE_TOO_LARGE);
    Decoded mismatch;
    decode_bytes(bmp_bytes(rgba, 13, 7), "com.adobe.photoshop-image", mismatch);
    EXPECT_EQ(mismatch.status, QV_DECODE_MISMATCH);
}

TEST(DecodeFormats, HeifFamilyTypeRules) {
    if (!heif_encoders_available()) GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
    const auto smooth = smooth_rgba(64, 48);
    const auto heic = heif_bytes(smooth, 64, 48, false);
    const auto avif = heif_bytes(smooth, 64, 48, true);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* uti;
        QVDecodeStatus status;
    };
    const Case cases[] = {
        {"heic", heic, "public.heic", QV_DECODE_OK},
        {"mif1 as heic", with_major_brand(heic, "mif1"), "public.heic", QV_DECODE_OK},
        {"mif1 as heif", with_major_brand(heic, "mif1"), "public.heif", QV_DECODE_OK},
        {"heic as heif", heic, "public.heif", QV_DECODE_MISMATCH},
        {"avif", avif, "public.avif", QV_DECODE_OK},
        {"avif as heic", avif, "public.heic", QV_DECODE_MISMATCH},
        {"avis as avif", with_major_brand(avif, "avis"), "public.avif", QV_DECODE_ANIMATED},
        {"hevc as heic", with_major_brand(heic, "hevc"), "public.heic", QV_DECODE_ANIMATED},
        {"heic as avif", heic, "public.avif", QV_DECODE_MISMATCH},
        {"ftyp box only", ftyp_only("heic", {"mif1", "heic"}), "public.heic", QV_DECODE_FAILED},
        {"cut after ftyp", std::vector<uint8_t>(heic.begin(), heic.begin() + 40), "public.heic",
         QV_DECODE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode_bytes(c.bytes, c.uti, d);
        EXPECT_EQ(d.status, c.status);
        if (d.status == QV_DECODE_OK) {
            EXPECT_EQ(d.image.width, 64u);
            EXPECT_EQ(d.image.height, 48u);
            EXPECT_LT(mean_difference(d.pixels(), smooth), 4.0);
        }
    }
}

TEST(DecodeFormats, HeifRotationIsAppliedOnce) {
    if (!heif_encoders_available()) GTEST_SKIP() << "libheif has no HEVC encoder here";
    // Stored 64 x 32, red on the left half, blue on the right; turned clockwise by the
    // file's own transform, with the same orientation repeated in its EXIF block.
    std::vector<uint8_t> halves;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            if (x < 32)
                halves.insert(halves.end(), {230, 30, 30, 255});
            else
                halves.insert(halves.end(), {30, 30, 230, 255});
        }
    Decoded d;
    decode_bytes(heif_bytes(halves, 64, 32, false, {}, 6, true), "public.heic", d);
    ASSERT_EQ(d.status, QV_DECODE_OK);
    ASSERT_EQ(d.image.width, 32u);
    ASSERT_EQ(d.image.height, 64u);
    EXPECT_GT(d.px(16, 4)[0], 180);   // red on top
    EXPECT_GT(d.px(16, 60)[2], 180);  // blue at the bottom
}

TEST(DecodeFormats, ColourProfilesConvertToSrgb) {
    const auto rgba = gradient_rgba(24, 16);
    const auto p3 = display_p3_profile();
    const auto expected = lcms_to_srgb(rgba, p3);
    ASSERT_NE(expected, rgba);  // P3 really differs from sRGB

    Decoded png, webp, tiff;
    decode_bytes(png_insert_chunk(png_bytes(rgba, 24, 16), iccp_chunk(p3)), "public.png", png);
    ASSERT_EQ(png.status, QV_DECODE_OK);
    EXPECT_EQ(png.pixels(), expected);

    decode_bytes(webp_with_chunk(webp_bytes(rgba, 24, 16), "ICCP", p3), "org.webmproject.webp", webp);
    ASSERT_EQ(webp.status, QV_DECODE_OK);
    EXPECT_EQ(webp.pixels(), expected);

    TiffPage page{rgba, 24, 16, false, false, 1, {}};
    page.icc = p3;
    decode_bytes(tiff_bytes({page}), "public.tiff", tiff);
    ASSERT_EQ(tiff.status, QV_DECODE_OK);
    EXPECT_EQ(tiff.pixels(), expected);

    // Lossy formats: the profile must change the decoded pixels exactly as lcms2 does.
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    const auto jpeg = jpeg_bytes(rgb, 24, 16, 3);
    Decoded bare_jpeg, tagged_jpeg;
    decode_bytes(jpeg, "public.jpeg", bare_jpeg);
    decode_bytes(jpeg_with_icc(jpeg, p3), "public.jpeg", tagged_jpeg);
    ASSERT_EQ(tagged_jpeg.status, QV_DECODE_OK);
    EXPECT_EQ(tagged_jpeg.pixels(), lcms_to_srgb(bare_jpeg.pixels(), p3));

    if (heif_encoders_available()) {
        Decoded bare_heic, tagged_heic;
        decode_bytes(heif_bytes(rgba, 24, 16, false), "public.heic", bare_heic);
        decode_bytes(heif_bytes(rgba, 24, 16, false, p3), "public.heic", tagged_heic);
        ASSERT_EQ(tagged_heic.status, QV_DECODE_OK);
        EXPECT_EQ(tagged_heic.pixels(), lcms_to_srgb(bare_heic.pixels(), p3));
    }

    // A gray profile moves the tones and keeps the image gray: a stored 128 under a
    // 1.8 power law is luminance (128/255)^1.8 = 0.289, which sRGB encodes as about 146.
    std::vector<uint8_t> gray(16 * 16, 128);
    Decoded tagged_gray;
    decode_bytes(jpeg_with_icc(jpeg_bytes(gray, 16, 16, 1), gray_gamma_profile(1.8)), "public.jpeg",
                 tagged_gray);
    ASSERT_EQ(tagged_gray.status, QV_DECODE_OK);
    EXPECT_TRUE(image_is_gray(&tagged_gray.image));
    EXPECT_NEAR(tagged_gray.px(5, 5)[0], 146, 2);

    // A CMYK profile in an Adobe file: the stored values are inverted (255 = no ink),
    // so no ink comes out white, and full black ink the profile's middle gray (L* 50 is
    // sRGB 119) where the plain conversion would give black.
    std::vector<uint8_t> cmyk;
    for (int i = 0; i < 16 * 16; ++i) {
        if (i % 16 < 8)
            cmyk.insert(cmyk.end(), {255, 255, 255, 255});
        else
            cmyk.insert(cmyk.end(), {255, 255, 255, 0});
    }
    Decoded tagged_cmyk;
    decode_bytes(jpeg_with_icc(jpeg_cmyk_bytes(cmyk, 16, 16, false), neutral_cmyk_profile()), "public.jpeg",
                 tagged_cmyk);
    ASSERT_EQ(tagged_cmyk.status, QV_DECODE_OK);
    EXPECT_GE(tagged_cmyk.px(2, 8)[0], 250);
    EXPECT_GE(tagged_cmyk.px(2, 8)[2], 250);
    EXPECT_NEAR(tagged_cmyk.px(13, 8)[0], 119, 3);
    EXPECT_TRUE(image_is_gray(&tagged_cmyk.image));
    EXPECT_EQ(tagged_cmyk.px(13, 8)[3], 255);

    // An sRGB profile leaves the pixels as stored.
    Decoded srgb;
    decode_bytes(png_insert_chunk(png_bytes(rgba, 24, 16), iccp_chunk(srgb_profile())), "public.png", srgb);
    EXPECT_EQ(srgb.pixels(), rgba);
    // A damaged profile is ignored.
    auto broken = p3;
    std::memset(broken.data() + 36, 0, 4);  // the "acsp" signature
    Decoded ignored;
    decode_bytes(png_insert_chunk(png_bytes(rgba, 24, 16), iccp_chunk(broken)), "public.png", ignored);
    EXPECT_EQ(ignored.pixels(), rgba);
}
