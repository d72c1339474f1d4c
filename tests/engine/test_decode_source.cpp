// The image source on its own: sniffing by contents, counts and properties, the
// shared orientation transform, the premultiplied round trip and thumbnails.
#include <gtest/gtest.h>

#include <cstring>

#include "image_source.h"
#include "source_internal.h"
#include "test_files.h"

using namespace qvtest;
using qv::ImageType;

TEST(ImageSource, SniffsEveryKindFromContents) {
    // Takes the length explicitly because the literals contain zero bytes, at which a C string
    // would end.
    auto bytes = [](const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); };
    // The 14-byte file header is followed by the size of the next header, here 0x28 (40). The twin
    // below differs only in that byte, 0x99, and must not pass as a BMP: the letters BM alone are
    // too common to decide.
    std::vector<uint8_t> bmp = bytes("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18);
    std::vector<uint8_t> not_bmp = bytes("BM\0\0\0\0\0\0\0\0\0\0\0\0\x99\0\0\0", 18);
    struct Case {
        std::vector<uint8_t> head;
        ImageType type;
        const char* identifier;
    };
    // RIFF needs WEBP at offset 8, since AVI files begin with the same four letters. For ftyp
    // files the major brand decides when it names an image kind: mif1 stays HEIF although heic is
    // among its compatible brands. With miaf as major brand the list is searched in order, MA1B
    // names nothing, and avif wins over the later mif1. The last entry passes a length of 0, for
    // which the data pointer may be null.
    const Case cases[] = {
        {png_bytes(gradient_rgba(2, 2), 2, 2), ImageType::PNG, "public.png"},
        {bytes("\xff\xd8\xff\xe0", 4), ImageType::JPEG, "public.jpeg"},
        {bytes("RIFF\0\0\0\0WEBPVP8 ", 16), ImageType::WebP, "org.webmproject.webp"},
        {bytes("RIFF\0\0\0\0AVI LIST", 16), ImageType::Unknown, ""},
        {bytes("II*\0\x08\0\0\0", 8), ImageType::TIFF, "public.tiff"},
        {bytes("MM\0*\0\0\0\x08", 8), ImageType::TIFF, "public.tiff"},
        {bmp, ImageType::BMP, "com.microsoft.bmp"},
        {not_bmp, ImageType::Unknown, ""},
        {bytes("GIF89a\x01\0\x01\0", 10), ImageType::GIF, "com.compuserve.gif"},
        {bytes("GIF87a\x01\0\x01\0", 10), ImageType::GIF, "com.compuserve.gif"},
        {bytes("8BPS\0\x01\0\0\0\0\0\0", 12), ImageType::PSD, "com.adobe.photoshop-image"},
        {bytes("%PDF-1.7\n", 9), ImageType::PDF, "com.adobe.pdf"},
        {ftyp_only("heic", {"mif1", "heic"}), ImageType::HEIC, "public.heic"},
        {ftyp_only("heix", {}), ImageType::HEIC, "public.heic"},
        {ftyp_only("heim", {}), ImageType::HEIC, "public.heic"},
        {ftyp_only("heis", {}), ImageType::HEIC, "public.heic"},
        {ftyp_only("hevc", {"msf1"}), ImageType::HEICS, "public.heics"},
        {ftyp_only("hevx", {}), ImageType::HEICS, "public.heics"},
        {ftyp_only("mif1", {"heic"}), ImageType::HEIF, "public.heif"},
        {ftyp_only("msf1", {}), ImageType::HEIF, "public.heif"},
        {ftyp_only("avif", {"mif1", "miaf"}), ImageType::AVIF, "public.avif"},
        {ftyp_only("avis", {"avif", "msf1"}), ImageType::AVIS, "public.avis"},
        // A major brand of no image kind: the first compatible brand that names one.
        {ftyp_only("miaf", {"MA1B", "avif", "mif1"}), ImageType::AVIF, "public.avif"},
        {ftyp_only("isom", {"mp41"}), ImageType::Unknown, ""},
        {bytes("hello world, not an image", 25), ImageType::Unknown, ""},
        {{}, ImageType::Unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        ImageType t = qv::sniff_type(c.head.data(), c.head.size());
        EXPECT_EQ(t, c.type);
        // An unknown type has the empty string as its identifier, not a null pointer, which
        // EXPECT_STREQ would tell apart.
        EXPECT_STREQ(qv::type_identifier(t), c.identifier);
    }
}

TEST(ImageSource, OpenReportsUnreadableAndUnknown) {
    // Starts as Ok so that the checks below can only pass if the call itself writes the status.
    qv::OpenStatus status = qv::OpenStatus::Ok;
    EXPECT_EQ(qv::ImageSource::open_file("/nonexistent/x.png", &status), nullptr);
    EXPECT_EQ(status, qv::OpenStatus::Unreadable);
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(qv::ImageSource::open_memory(junk, sizeof junk, &status), nullptr);
    EXPECT_EQ(status, qv::OpenStatus::UnknownType);
    // A recognised signature is enough to open a source, even with no page behind it. Callers
    // therefore have to look at count() as well as the pointer: here it is 0.
    auto pdf = std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
    auto source = qv::ImageSource::open_memory(pdf.data(), pdf.size(), &status);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type(), ImageType::PDF);
    EXPECT_EQ(source->count(), 0u);
}

TEST(ImageSource, CountAndProperties) {
    auto webp = webp_with_chunk(webp_bytes(gradient_rgba(30, 20, true), 30, 20), "EXIF", exif_block(6));
    // The third frame is 400 bytes, 10 x 10 pixels of four bytes, all 200.
    auto frames = std::vector<std::vector<uint8_t>>{gradient_rgba(10, 10), gradient_rgba(10, 10, true),
                                                    std::vector<uint8_t>(400, 200)};
    auto animated = animated_webp_bytes(frames, 10, 10);
    auto jpeg = jpeg_with_orientation(jpeg_bytes(std::vector<uint8_t>(48 * 32 * 3, 90), 48, 32, 3), 3);
    // The chunk declares 7 frames while the file holds a single picture, so the expected count of
    // 7 shows that the number is taken from acTL and not from counting frames.
    auto apng =
        png_insert_chunk(png_bytes(gradient_rgba(5, 4), 5, 4), PngChunk{"acTL", {0, 0, 0, 7, 0, 0, 0, 0}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t count;
        int64_t w, h;
        int orientation;
        bool alpha;
    };
    // Width and height are those stored in the file: orientation 6 turns the picture on its side,
    // yet the WebP still reports 30 x 20. Alpha is a matter of the format and not of the pixel
    // values, hence true for the opaque PNG.
    const Case cases[] = {
        {"webp with EXIF", webp, 1, 30, 20, 6, true},
        {"animated webp", animated, 3, 10, 10, 1, true},
        {"jpeg", jpeg, 1, 48, 32, 3, false},
        {"apng", apng, 7, 5, 4, 1, true},
        {"opaque png", png_bytes(gradient_rgba(5, 4), 5, 4), 1, 5, 4, 1, true},  // colour type 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = qv::ImageSource::open_memory(c.bytes.data(), c.bytes.size());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->count(), c.count);
        qv::ImageProperties p;
        ASSERT_TRUE(source->properties(0, p));
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        EXPECT_EQ(p.orientation, c.orientation);
        EXPECT_EQ(p.has_alpha, c.alpha);
        // Indexes run from 0 to count - 1, so the count itself is the first one refused.
        EXPECT_FALSE(source->properties(c.count, p));
    }
}

TEST(ImageSource, OrientationTransform) {
    // A 3 x 2 image whose pixels are numbered 0..5 row by row (in the red byte).
    auto make = [] {
        qv::DecodedPixels px;
        // EXPECT and not ASSERT, because a failing ASSERT does a plain return, which does not
        // compile in a lambda that returns a value.
        EXPECT_TRUE(qv::allocate_pixels(px, 3, 2));
        for (int i = 0; i < 6; ++i) px.rgba.get()[i * 4] = uint8_t(i);
        return px;
    };
    //   0 1 2
    //   3 4 5
    struct Case {
        int orientation;
        uint32_t w, h;
        std::vector<uint8_t> order;  // numbers read row by row after the transform
    };
    // Orientations 5 to 8 swap the sides. For 6, a quarter turn clockwise, the left column read
    // upwards (3, 0) becomes the top row, then come 4, 1 and 5, 2. Orientation 9 lies outside the
    // EXIF range of 1 to 8 and acts like 1: the call succeeds and changes nothing.
    const Case cases[] = {
        {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
        {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
        {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}}, {9, 3, 2, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        // Built anew for each case, since the transform replaces the pixels and size in place.
        auto px = make();
        ASSERT_TRUE(qv::apply_exif_orientation(px, c.orientation));
        EXPECT_EQ(px.width, c.w);
        EXPECT_EQ(px.height, c.h);
        std::vector<uint8_t> order;
        for (int i = 0; i < 6; ++i) order.push_back(px.rgba.get()[i * 4]);
        EXPECT_EQ(order, c.order);
    }
}

TEST(ImageSource, PremultiplyRoundTrip) {
    // Premultiplied R = 64 at A = 128 comes back as min(255, (64 + 64 * 255) / 128) = 128.
    uint8_t px[] = {64, 64, 64, 128, 10, 20, 30, 0, 10, 20, 30, 255, 1, 1, 1, 1};
    qv::unpremultiply_alpha(px, 4);
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[4], 10);  // alpha 0 and 255 are left as they are
    EXPECT_EQ(px[8], 10);
    EXPECT_EQ(px[12], 255);  // (0 + 255) / 1
    // Alpha 0 wipes the colour, so this direction can't be undone for invisible pixels. At alpha
    // 128, 128 becomes 128 * 128 / 255 = 64.25, stored as 64, and 255 becomes 128.
    uint8_t straight[] = {10, 20, 30, 0, 128, 255, 0, 128};
    qv::premultiply_alpha(straight, 2);
    EXPECT_EQ(std::vector<uint8_t>(straight, straight + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 64, 128, 0, 128}));
}

TEST(ImageSource, OpaqueTestFindsAnyOtherAlpha) {
    // Lengths around the eight-pixel groups, the odd alpha at every position.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 23u}) {
        std::vector<uint8_t> px(n * 4, 255);
        // Also covers n = 0: an image with no pixels counts as opaque.
        EXPECT_TRUE(qv::every_pixel_opaque(px.data(), n)) << n;
        for (size_t i = 0; i < n; ++i) {
            for (uint8_t a : {0, 1, 254}) {
                px[i * 4 + 3] = a;
                EXPECT_FALSE(qv::every_pixel_opaque(px.data(), n)) << n << " " << i;
                // Put back so that each check has exactly one pixel that is not opaque; otherwise
                // an earlier one could hide a position the test misses.
                px[i * 4 + 3] = 255;
            }
            // These zeros stay, so by the last check below every red byte is 0 and the answer must
            // still be true.
            px[i * 4] = 0;  // colour bytes do not count
        }
        EXPECT_TRUE(qv::every_pixel_opaque(px.data(), n)) << n;
    }
}

TEST(ImageSource, DecodeGivesTheRoundTripsPixels) {
    // Decoded pixels are those of the premultiplied round trip (with scaling),
    // whether the image is wholly opaque (which skips it) or has one pixel that is not.
    const uint32_t w = 37, h = 23;
    for (uint8_t odd_alpha : {255, 254, 0}) {
        std::vector<uint8_t> rgba = grainy_rgba(w, h, 11, 90);
        // Clears whatever alpha the generator gave, so that odd_alpha alone decides whether the
        // image is opaque. With 255 the next line changes nothing and the opaque case is tested.
        for (size_t i = 0; i < size_t{w} * h; ++i) rgba[i * 4 + 3] = 255;
        // The pixel at x = 3, y = 5: index 5 * 37 + 3 = 188, so its alpha is byte 755.
        rgba[(5 * w + 3) * 4 + 3] = odd_alpha;
        const std::vector<uint8_t> png = png_bytes(rgba, w, h);
        for (uint32_t max_side : {0u, 10u}) {
            qv::DecodedPixels expected;
            ASSERT_TRUE(qv::allocate_pixels(expected, w, h));
            std::memcpy(expected.rgba.get(), rgba.data(), rgba.size());
            // The reference follows the full path in its required order. Scaling mixes
            // neighbouring pixels, so it has to work on premultiplied colours; otherwise the
            // hidden colour of a transparent pixel would bleed into visible ones.
            qv::premultiply_alpha(expected.rgba.get(), size_t{w} * h);
            ASSERT_TRUE(qv::scale_down_premultiplied(expected, max_side));
            // Uses the size held in expected, which scaling may have made smaller than w x h.
            qv::unpremultiply_alpha(expected.rgba.get(), size_t{expected.width} * expected.height);

            auto source = qv::ImageSource::open_memory(png.data(), png.size());
            ASSERT_NE(source, nullptr);
            qv::DecodeOptions options;
            options.max_pixel_size = max_side;
            qv::DecodedPixels px;
            ASSERT_EQ(source->decode(0, options, px), qv::DecodeResult::Ok);
            // Both sizes must agree before the comparison, because one byte count is used to read
            // both buffers.
            ASSERT_EQ(px.width, expected.width);
            ASSERT_EQ(px.height, expected.height);
            const size_t bytes = size_t{px.width} * px.height * 4;
            // Exact equality, with no tolerance: the shortcut for opaque images must not differ by
            // even one rounding step. The alpha is printed as an int because a uint8_t would come
            // out as a character.
            EXPECT_EQ(std::vector<uint8_t>(px.rgba.get(), px.rgba.get() + bytes),
                      std::vector<uint8_t>(expected.rgba.get(), expected.rgba.get() + bytes))
                << int(odd_alpha) << " " << max_side;
        }
    }
}

TEST(ImageSource, ThumbnailAndOrientationTogether) {
    auto jpeg = jpeg_with_orientation(jpeg_bytes(std::vector<uint8_t>(200 * 100 * 3, 120), 200, 100, 3), 6);
    auto source = qv::ImageSource::open_memory(jpeg.data(), jpeg.size());
    ASSERT_NE(source, nullptr);
    qv::DecodeOptions options;
    options.apply_orientation = true;
    options.max_pixel_size = 50;
    qv::DecodedPixels px;
    ASSERT_EQ(source->decode(0, options, px), qv::DecodeResult::Ok);
    // The limit holds for the longer side: 200 x 100 shrinks to 50 x 25, and orientation 6 then
    // swaps the sides to 25 x 50.
    EXPECT_EQ(px.width, 25u);
    EXPECT_EQ(px.height, 50u);
    // JPEG is lossy, so the flat gray of 120 may come back a few steps off.
    EXPECT_NEAR(px.rgba.get()[0], 120, 3);

    // The caller's limit is applied before anything is allocated.
    options.fits = [](int64_t w, int64_t h) { return w * h < 100; };
    qv::DecodedPixels untouched;
    // Both the stored size (200 x 100 = 20000 pixels) and the thumbnail (25 x 50 = 1250) exceed
    // the 100 that the callback allows, so the result is the same whichever of them it is asked
    // about.
    EXPECT_EQ(source->decode(0, options, untouched), qv::DecodeResult::TooLarge);
    EXPECT_EQ(untouched.rgba, nullptr);
}
