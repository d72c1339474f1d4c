// The soft-mask pass and its JPEG 2000 codec on documents built in memory.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "jpeg2000.h"
#include "page_scan.h"
#include "optimizer_fixtures.h"
#include "soft_masks.h"

using namespace pdffix;

namespace {

// Runs the mask pass alone, without recoding the images. All pages are scanned into one PageImages
// before the census of the whole document is taken, and recodeSoftMasks needs both. The result is
// the number of masks converted.
unsigned recodeMasks(PdfBuilder& b) {
    pdfopt::PageImages pages;
    for (auto& page : QPDFPageDocumentHelper(b.pdf()).getAllPages()) pdfopt::scanPage(page, pages);
    return pdfopt::recodeSoftMasks(pages, pdfopt::takeMaskCensus(b.pdf()));
}

// An image drawn on a page carrying `mask` as its soft mask.
QPDFObjectHandle maskedImage(PdfBuilder& b, QPDFObjectHandle mask, uint32_t w, uint32_t h) {
    // The width is widened to size_t before multiplying, so the product isn't computed in 32 bits.
    // The samples are a flat gray, since only the mask matters to these tests.
    QPDFObjectHandle image = b.image(w, h, "/DeviceGray", 8, zlib(Bytes(size_t{w} * h, 50)), "/FlateDecode");
    image.getDict().replaceKey("/SMask", mask);
    return image;
}

// Gives the filter as PDF text, so a single name compares equal to "/JPXDecode" while an array
// keeps its brackets and doesn't.
std::string filter(QPDFObjectHandle s) {
    return s.getDict().getKey("/Filter").unparse();
}

}  // namespace

TEST(Jpeg2000, LosslessRoundTripAndLossyWithinReach) {
    const Bytes alpha = roundAlpha(97, 61);
    // The arguments after the pixels are width, height, bytes per row and quality. At 1.0 the
    // decoded pixels must match byte for byte; at 0.6 the test asks only for a smaller stream that
    // still decodes.
    Bytes lossless = pdfopt::encodeJpeg2000Gray(alpha.data(), 97, 61, 97, 1.0);
    ASSERT_FALSE(lossless.empty());
    std::optional<pdfopt::GrayImage> back = pdfopt::decodeJpeg2000Gray(lossless);
    ASSERT_TRUE(back);
    EXPECT_EQ(97u, back->width);
    EXPECT_EQ(61u, back->height);
    EXPECT_EQ(alpha, back->pixels);

    Bytes lossy = pdfopt::encodeJpeg2000Gray(alpha.data(), 97, 61, 97, 0.6);
    ASSERT_FALSE(lossy.empty());
    EXPECT_LT(lossy.size(), lossless.size());
    ASSERT_TRUE(pdfopt::decodeJpeg2000Gray(lossy));

    // One pixel, and bytes that are no JPEG 2000.
    const uint8_t one = 200;
    EXPECT_EQ(Bytes{200}, pdfopt::decodeJpeg2000Gray(pdfopt::encodeJpeg2000Gray(&one, 1, 1, 1, 1.0))->pixels);
    EXPECT_FALSE(pdfopt::decodeJpeg2000Gray(Bytes(100, 7)));
}

TEST(SoftMasks, FlateMaskBecomesJpeg2000WithinTolerance) {
    PdfBuilder b;
    const Bytes alpha = roundAlpha(300, 300);
    QPDFObjectHandle mask = b.softMask(300, 300, alpha);
    mask.getDict().replaceKey("/DecodeParms", QPDFObjectHandle::newNull());
    // The old length has to be read before the pass runs, because replacing the stream's data
    // changes /Length as well.
    const long long before = mask.getDict().getKey("/Length").getIntValue();
    b.page(drawAt("I", 72, 72), {{"I", maskedImage(b, mask, 300, 300)}});
    ASSERT_EQ(1u, recodeMasks(b));
    // `mask` refers to the same object as the document's, so the conversion shows through the
    // handle made before the pass.
    EXPECT_EQ("/JPXDecode", filter(mask));
    EXPECT_FALSE(mask.getDict().hasKey("/DecodeParms"));
    EXPECT_EQ(300, mask.getDict().getKey("/Width").getIntValueAsInt());
    EXPECT_EQ("/DeviceGray", mask.getDict().getKey("/ColorSpace").unparse());
    std::shared_ptr<Buffer> jpx = mask.getRawStreamData();
    EXPECT_LT(static_cast<long long>(jpx->getSize()), before);
    std::optional<pdfopt::GrayImage> back =
        pdfopt::decodeJpeg2000Gray(Bytes(jpx->getBuffer(), jpx->getBuffer() + jpx->getSize()));
    ASSERT_TRUE(back);
    // The decoded mask is judged against the alpha it was built from, not for equality, since the
    // encoding may be lossy.
    EXPECT_TRUE(pdfopt::preservesAlpha(alpha.data(), back->pixels.data(), alpha.size()));
}

TEST(SoftMasks, StoredLengthOf512IsTriedAnd511IsNot) {
    // Stored deflate blocks: the data is the samples plus 11 bytes.
    for (uint32_t w : {500u, 501u}) {
        PdfBuilder b;
        // Level 0 stores without compressing: 2 bytes of zlib header, 5 of block header and 4 of
        // checksum make the 11. Width 500 thus gives 511 bytes and width 501 gives 512.
        QPDFObjectHandle mask = b.image(w, 1, "/DeviceGray", 8, zlib(Bytes(w, 128), 0), "/FlateDecode");
        b.page(drawAt("I", 72, 72), {{"I", maskedImage(b, mask, w, 1)}});
        // Checks the sizes the test rests on; with another length the result below would say
        // nothing about the threshold.
        ASSERT_EQ(w + 11, mask.getDict().getKey("/Length").getIntValue());
        EXPECT_EQ(w == 501 ? 1u : 0u, recodeMasks(b)) << w;
    }
}

TEST(SoftMasks, EligibilityCases) {
    const char* cases[] = {"shared", "also stencil",    "decode",    "matte", "filter array",
                           "drawn",  "protected owner", "too large", "noise"};
    // Copying each name into a std::string makes the == tests below compare text instead of
    // pointers.
    for (const std::string c : cases) {
        PdfBuilder b;
        // 4001 x 3000 is 12,003,000 samples; the other cases use 40,000.
        const uint32_t w = c == "too large" ? 4001 : 200, h = c == "too large" ? 3000 : 200;
        Bytes alpha = c == "noise" ? photoPixels(w, h, 1) : roundAlpha(w, h);
        if (c == "noise") {
            // Random bytes repeating every 20 rows: small for Flate, never for JPEG 2000.
            uint32_t s = 9;
            for (size_t i = 0; i < alpha.size(); ++i) {
                // The first 4000 bytes, 20 rows of 200, come from a generator and the rest repeat
                // them. That distance is within deflate's 32 KB window, so Flate can refer back to
                // earlier rows.
                alpha[i] =
                    i < 4000 ? static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24) : alpha[i % 4000];
            }
        }
        QPDFObjectHandle mask = b.image(w, h, "/DeviceGray", 8, zlib(alpha, 1),
                                        c == "filter array" ? "[/FlateDecode]" : "/FlateDecode");
        if (c == "decode") mask.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
        if (c == "matte") mask.getDict().replaceKey("/Matte", QPDFObjectHandle::parse("[0]"));
        std::map<std::string, QPDFObjectHandle> xobjects{{"I", maskedImage(b, mask, w, h)}};
        std::string content = drawAt("I", 72, 72);
        // Two images point to one mask object, which must be converted and counted once.
        if (c == "shared") xobjects["O"] = maskedImage(b, mask, w, h);
        if (c == "also stencil") {
            QPDFObjectHandle other =
                b.image(w, h, "/DeviceGray", 8, zlib(Bytes(size_t{w} * h, 1)), "/FlateDecode");
            // Here the same stream also serves as another image's /Mask. Being used in a second
            // role is enough to leave it alone.
            other.getDict().replaceKey("/Mask", mask);
            xobjects["O"] = other;
        }
        if (c == "drawn") {
            xobjects["M"] = mask;
            content += drawAt("M", 72, 72);
        }
        QPDFObjectHandle page = b.page(content, xobjects);
        if (c == "protected owner") {
            // The owner is drawn only in an annotation appearance: the mask is still tried.
            QPDFObjectHandle ap = b.form("/I Do", {{"I", xobjects["I"]}});
            QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /AP << >> >>");
            annot.getKey("/AP").replaceKey("/N", ap);
            page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{annot}));
            // Emptying the page's XObjects and its content leaves the annotation's appearance as
            // the only place that draws the owner.
            page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary());
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&b.pdf(), ""));
        }
        // Only these two cases convert. In every other one the count must be 0 and the filter must
        // not have become /JPXDecode.
        const bool converted = c == "shared" || c == "protected owner";
        EXPECT_EQ(converted ? 1u : 0u, recodeMasks(b)) << c;
        EXPECT_EQ(converted, filter(mask) == "/JPXDecode") << c;
    }
}
