// The image pass on documents built in memory.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "image_recoding.h"
#include "page_scan.h"
#include "optimizer_fixtures.h"
#include "resample.h"

using namespace pdffix;

namespace {

// Scans the pages, takes the census and runs the image pass.
unsigned recode(PdfBuilder& b, int dpi = 144, int quality = 75) {
    // One PageImages gathers the draws of all pages, because an image used on several pages must
    // keep enough pixels for its largest use. Both the scan and the census have to be complete
    // before the pass runs, since it decides from them which images may change.
    pdfopt::PageImages pages;
    for (auto& page : QPDFPageDocumentHelper(b.pdf()).getAllPages()) pdfopt::scanPage(page, pages);
    pdfopt::MaskCensus census = pdfopt::takeMaskCensus(b.pdf());
    return pdfopt::recodeImages(pages, census, dpi, quality);
}

// A linear congruential generator whose unsigned arithmetic wraps modulo 2^32, so the same seed
// gives the same bytes on each run. The top byte is used because the low bits of such a generator
// repeat after short periods.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

int width(QPDFObjectHandle image) {
    return image.getDict().getKey("/Width").getIntValueAsInt();
}
// Unparsing a name keeps its slash, so results compare with "/DCTDecode". An image without a
// filter gives "null".
std::string filter(QPDFObjectHandle image) {
    return image.getDict().getKey("/Filter").unparse();
}

}  // namespace

TEST(ImageRecoding, DimensionTakesIntegersUpTo65535) {
    // 65535 is the last accepted value and 65536 the first refused. Zero, a negative number, the
    // real 12.0, a name and the absent /H also give 0, which callers can take as "no usable size".
    QPDFObjectHandle d = QPDFObjectHandle::parse("<< /A 1 /B 65535 /C 65536 /D 0 /E -3 /F 12.0 /G /X >>");
    EXPECT_EQ(1u, pdfopt::dimension(d, "/A"));
    EXPECT_EQ(65535u, pdfopt::dimension(d, "/B"));
    for (const char* k : {"/C", "/D", "/E", "/F", "/G", "/H"}) EXPECT_EQ(0u, pdfopt::dimension(d, k)) << k;
}

TEST(ImageRecoding, PhotoAndItsSoftMaskAreDownsampledTogether) {
    PdfBuilder b;
    QPDFObjectHandle image = b.photo(400, 400);
    QPDFObjectHandle mask = b.softMask(400, 400, roundAlpha(400, 400));
    image.getDict().replaceKey("/SMask", mask);
    b.page(drawAt("I", 100, 100), {{"I", image}});  // 200 px at 144 dpi
    // The result is 1 although two streams are rewritten: the mask goes along with its image and
    // is not counted.
    ASSERT_EQ(1u, recode(b));
    EXPECT_EQ(200, width(image));
    EXPECT_EQ("/DCTDecode", filter(image));
    EXPECT_EQ(200, width(mask));
    EXPECT_EQ("/FlateDecode", filter(mask));
    // Predictor parameters are optional, but if present /Columns must match the new width. A
    // leftover 400 would make a decoder split the 200-byte rows in the wrong places.
    QPDFObjectHandle parms = mask.getDict().getKey("/DecodeParms");
    if (!parms.isNull()) {
        EXPECT_EQ(15, parms.getKey("/Predictor").getIntValueAsInt());
        EXPECT_EQ(200, parms.getKey("/Columns").getIntValueAsInt());
    }
    // Generalized decoding undoes Flate and any predictor, leaving one byte per pixel, so row y
    // starts at y * 200.
    std::shared_ptr<Buffer> alpha = mask.getStreamData(qpdf_dl_generalized);
    ASSERT_EQ(200u * 200u, alpha->getSize());
    EXPECT_EQ(255, alpha->getBuffer()[100 * 200 + 100]);  // the middle stays opaque
    EXPECT_EQ(0, alpha->getBuffer()[0]);                  // the corner transparent
    EXPECT_EQ("/DeviceRGB", image.getDict().getKey("/ColorSpace").unparse());
    // The mask is changed in place, so the image's reference to it stays valid.
    EXPECT_EQ(mask.getObjGen(), image.getDict().getKey("/SMask").getObjGen());
}

TEST(ImageRecoding, ImageWhoseMaskCannotFollowIsLeftAlone) {
    const char* cases[] = {"shared", "matte", "size", "decode", "depth", "rgb"};
    // Copying each entry into a std::string makes the == tests below compare text instead of
    // pointers.
    for (const std::string c : cases) {
        PdfBuilder b;
        QPDFObjectHandle image = b.photo(400, 400);
        // Each variant breaks one condition. "size" has half the image's width, "depth" uses two
        // bytes per sample (800 per row) and "rgb" three samples per pixel (1200 per row). The
        // remaining cases start from a regular mask and are altered below.
        QPDFObjectHandle mask =
            c == "size"    ? b.softMask(200, 400, Bytes(200 * 400, 9))
            : c == "depth" ? b.image(400, 400, "/DeviceGray", 16, zlib(Bytes(400 * 800, 1)), "/FlateDecode")
            : c == "rgb"   ? b.image(400, 400, "/DeviceRGB", 8, zlib(Bytes(400 * 1200, 1)), "/FlateDecode")
                           : b.softMask(400, 400, roundAlpha(400, 400));
        // /Matte says the image's colors are already blended with a matte color, which ties them
        // to the alpha values pixel by pixel.
        if (c == "matte") mask.getDict().replaceKey("/Matte", QPDFObjectHandle::parse("[0 0 0]"));
        if (c == "decode") mask.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
        image.getDict().replaceKey("/SMask", mask);
        std::map<std::string, QPDFObjectHandle> xobjects{{"I", image}};
        std::string content = drawAt("I", 100, 100);
        // A second photo now depends on the same mask, so resizing it for one image would change
        // what the other is drawn with.
        if (c == "shared") {
            QPDFObjectHandle other = b.photo(400, 400, false, false, 9);
            other.getDict().replaceKey("/SMask", mask);
            xobjects["O"] = other;
            content += drawAt("O", 100, 100, 300, 300);
        }
        b.page(content, xobjects);
        // Both dictionaries are captured as text, so a change to size, filter, color space or mask
        // reference in either one shows up, even if the pass reports 0.
        const std::string before = image.getDict().unparse() + mask.getDict().unparse();
        EXPECT_EQ(0u, recode(b)) << c;
        EXPECT_EQ(before, image.getDict().unparse() + mask.getDict().unparse()) << c;
    }
}

TEST(ImageRecoding, IneligibleImagesAreSkipped) {
    const struct {
        const char* what;
        uint32_t w, h;
        const char* space;
        const char* extra;
    } cases[] = {
        {"decode", 400, 400, "/DeviceRGB", "<< /Decode [1 0 1 0 1 0] >>"},
        {"smaskindata", 400, 400, "/DeviceRGB", "<< /SMaskInData 1 >>"},
        {"cmyk", 400, 400, "/DeviceCMYK", ""},
        {"lab", 400, 400, "[/Lab << /WhitePoint [1 1 1] >>]", ""},
        {"too many pixels", 6001, 6000, "/DeviceGray", ""},
        {"too wide", 70000, 10, "/DeviceGray", ""},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const std::string space = c.space;
        // Lab has three components like RGB, so both take the final 3.
        const size_t components = space == "/DeviceGray" ? 1 : space == "/DeviceCMYK" ? 4 : 3;
        // The width is widened to size_t first, so the whole product is computed in that type.
        const Bytes samples(size_t{c.w} * c.h * components, 3);
        QPDFObjectHandle image = b.image(c.w, c.h, c.space, 8, zlib(samples, 1), "/FlateDecode", c.extra);
        // At 10 points the target is 20 pixels across at 144 dpi, far below each width here. A
        // skipped image is therefore skipped for the property under test and not because it is
        // already small enough.
        b.page(drawAt("I", 10, 10), {{"I", image}});
        EXPECT_EQ(0u, recode(b)) << c.what;
        EXPECT_EQ(static_cast<int>(c.w), width(image)) << c.what;
    }
}

TEST(ImageRecoding, PixelLimitIsInclusive) {
    PdfBuilder b;
    // 6000 x 6000 is exactly 36,000,000 pixels and is still accepted. The 6001 x 6000 case among
    // the ineligible images, with 36,006,000, is not.
    QPDFObjectHandle image =
        b.image(6000, 6000, "/DeviceGray", 8, zlib(Bytes(36'000'000, 90), 1), "/FlateDecode");
    b.page(drawAt("I", 720, 720), {{"I", image}});  // 10 inches: 1440 px at 144 dpi
    ASSERT_EQ(1u, recode(b));
    EXPECT_EQ(1440, width(image));
    EXPECT_EQ("/DCTDecode", filter(image));
    EXPECT_EQ("/DeviceGray", image.getDict().getKey("/ColorSpace").unparse());
}

TEST(ImageRecoding, AtFullSizeOnlyUnfilteredOrFlateEightBitImagesAreRecoded) {
    // Drawn at 72 dpi or less, none of these needs fewer pixels.
    PdfBuilder b;
    // 300 pixels over 300 points is exactly 72 dpi, so this image keeps its size and only its
    // encoding changes.
    QPDFObjectHandle flate = b.photo(300, 300, true, false, 1);
    QPDFObjectHandle jpeg = b.photo(300, 300, false, true, 2);
    // At one bit per pixel a row of 256 takes 32 bytes.
    QPDFObjectHandle bilevel = b.image(256, 256, "/DeviceGray", 1, zlib(noise(32 * 256, 3)), "/FlateDecode");
    // 1536 hex digits are 768 bytes, which is 256 palette entries of three bytes, as the highest
    // index 255 requires.
    QPDFObjectHandle indexed = b.image(256, 256, "[/Indexed /DeviceRGB 255 <" + std::string(1536, 'a') + ">]",
                                       8, zlib(noise(256 * 256, 4)), "/FlateDecode");
    b.page(drawAt("F", 300, 300) + drawAt("J", 300, 300) + drawAt("B", 256, 256) + drawAt("X", 256, 256),
           {{"F", flate}, {"J", jpeg}, {"B", bilevel}, {"X", indexed}});
    // Only the Flate photo counts. The JPEG would lose quality without losing pixels, and the
    // one-bit and indexed images are not eight-bit samples of a color.
    EXPECT_EQ(1u, recode(b, 72, 50));
    EXPECT_EQ("/DCTDecode", filter(flate));
    EXPECT_EQ(300, width(flate));
    EXPECT_EQ(256, width(bilevel));
    EXPECT_EQ(256, width(indexed));
    EXPECT_EQ("/FlateDecode", filter(indexed));
}

TEST(ImageRecoding, BilevelImageStaysOneBitWithAThresholdOf128) {
    // 2 x 2 source blocks of 4, 3, 1 and 0 white pixels, in random order.
    const uint32_t w = 256, h = 64;
    // One random byte for each 2 x 2 block, 128 x 32 in all. Its value modulo 4 picks the number
    // of white pixels, and the check at the end reads the same bytes to know what each output
    // pixel should be.
    Bytes levels = noise((w / 2) * (h / 2), 5);
    // Two white pixels are left out because they average 127.5, where the result would depend on
    // rounding.
    const int whites[] = {4, 3, 1, 0};
    Bytes packed(w / 8 * h, 0);
    for (uint32_t by = 0; by < h / 2; ++by) {
        for (uint32_t bx = 0; bx < w / 2; ++bx) {
            const int white = whites[levels[by * (w / 2) + bx] % 4];
            for (int k = 0; k < 4; ++k) {
                if (k >= white) continue;
                // k walks the block row by row: 0 and 1 are the upper pixels, 2 and 3 the lower.
                // For bx = 5, by = 0 and k = 2 this gives x = 10, y = 1.
                const uint32_t x = bx * 2 + k % 2, y = by * 2 + k / 2;
                // The leftmost pixel is the highest bit of a byte, so x = 10 sets 0x20 in byte 1
                // of its row.
                packed[y * (w / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    PdfBuilder b;
    QPDFObjectHandle image = b.image(w, h, "/DeviceGray", 1, zlib(packed), "/FlateDecode");
    b.page("q 64 0 0 16 0 0 cm /I Do Q", {{"I", image}});  // 128 x 32 px at 144 dpi
    ASSERT_EQ(1u, recode(b));
    EXPECT_EQ(128, width(image));
    EXPECT_EQ("/FlateDecode", filter(image));
    EXPECT_EQ(1, image.getDict().getKey("/BitsPerComponent").getIntValueAsInt());
    std::shared_ptr<Buffer> out = image.getStreamData(qpdf_dl_generalized);
    // 128 one-bit pixels pack into 16 bytes per row. A size of 4096 would mean the result had
    // become eight-bit.
    ASSERT_EQ(16u * 32u, out->getSize());
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            // Three white pixels of four average about 191, above 128, and turn white. One of four
            // averages about 64 and turns black.
            const bool white = whites[levels[y * 128 + x] % 4] >= 3;
            const bool got = (out->getBuffer()[y * 16 + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(white, got) << x << "," << y;
        }
    }
}

TEST(ImageRecoding, IndexedImageKeepsItsPaletteAndNearestIndices) {
    PdfBuilder b;
    // All byte values may occur here, and the palette's 256 entries make each a valid index.
    const Bytes indices = noise(256 * 256, 6);
    const std::string palette = "[/Indexed /DeviceRGB 255 <" + std::string(1536, 'c') + ">]";
    QPDFObjectHandle image = b.image(256, 256, palette, 8, zlib(indices), "/FlateDecode");
    b.page(drawAt("I", 64, 64), {{"I", image}});  // 128 px at 144 dpi
    ASSERT_EQ(1u, recode(b));
    EXPECT_EQ(128, width(image));
    EXPECT_EQ("/FlateDecode", filter(image));
    EXPECT_TRUE(image.getDict().getKey("/ColorSpace").isArray());
    std::shared_ptr<Buffer> out = image.getStreamData(qpdf_dl_generalized);
    // Indices are picked and never averaged, since the mean of two palette positions can be an
    // unrelated color. The expected bytes come from the resampler itself, so this checks that the
    // pass uses it with these sizes and stores its output unchanged.
    const Bytes expected = pdfopt::resampleIndices(indices.data(), 256, 256, 128, 128);
    EXPECT_EQ(expected, Bytes(out->getBuffer(), out->getBuffer() + out->getSize()));
}

TEST(ImageRecoding, ProtectedAndMaskImagesAreNotTouched) {
    PdfBuilder b;
    QPDFObjectHandle mask = b.softMask(400, 400, roundAlpha(400, 400));
    // This photo is on no page. It exists to reference the mask, which makes the drawn /M a mask
    // in the census as well as an image in the scan.
    QPDFObjectHandle image = b.photo(400, 400);
    image.getDict().replaceKey("/SMask", mask);
    QPDFObjectHandle zero = b.photo(400, 400, false, false, 7);
    // The mask is also drawn directly, and one photo once with a degenerate matrix.
    b.page(drawAt("M", 10, 10) + drawAt("Z", 10, 10) + "q 0 0 0 0 0 0 cm /Z Do Q",
           {{"M", mask}, {"Z", zero}});
    // Both images have 400 pixels for a 20-pixel draw, so only their protection holds them back.
    // For /Z one degenerate draw outweighs the normal one.
    EXPECT_EQ(0u, recode(b));
    EXPECT_EQ(400, width(mask));
    EXPECT_EQ(400, width(zero));
}

TEST(ImageRecoding, IccSpacesByTheirComponentCount) {
    for (int n : {1, 3, 4}) {
        PdfBuilder b;
        // The stream holds plain text, so the component count can come only from /N and not from
        // the profile data.
        QPDFObjectHandle profile = QPDFObjectHandle::newStream(&b.pdf(), "not really a profile");
        profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(n));
        QPDFObjectHandle space = QPDFObjectHandle::newArray(
            std::vector<QPDFObjectHandle>{QPDFObjectHandle::newName("/ICCBased"), profile});
        QPDFObjectHandle image =
            b.image(400, 400, "/DeviceGray", 8, zlib(photoPixels(400, 400, n == 1 ? 1 : n)), "/FlateDecode");
        // The /DeviceGray passed above is a placeholder. The samples have n components, and this
        // space replaces it before the scan.
        image.getDict().replaceKey("/ColorSpace", space);
        b.page(drawAt("I", 100, 100), {{"I", image}});
        // One and three components can be recoded. Four are refused like /DeviceCMYK, and the
        // width then stays at 400.
        EXPECT_EQ(n == 4 ? 0u : 1u, recode(b)) << n;
        EXPECT_EQ(n == 4 ? 400 : 200, width(image)) << n;
        // The recoded image must still refer to the same profile object and not fall back to a
        // device space.
        EXPECT_EQ(profile.getObjGen(), image.getDict().getKey("/ColorSpace").getArrayItem(1).getObjGen());
    }
}
