// The page scan, image placement and the mask census on documents built in memory.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "page_scan.h"
#include "optimizer_fixtures.h"

using namespace pdffix;
using pdfopt::PageImages;

namespace {

// Results accumulate over the pages, so sizes and protection cover the whole document. Scanning
// also edits the pages by removing delivery data, which one test below relies on.
PageImages scanAll(QPDF& pdf) {
    PageImages pages;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) pdfopt::scanPage(page, pages);
    return pages;
}

// The pixel size does not matter to these tests, since placement is measured on the page. Each
// call makes a separate object, so equal content does not mix up the results.
QPDFObjectHandle tiny(PdfBuilder& b) {
    return b.image(10, 10, "/DeviceGray", 8, Bytes(100, 7));
}

// Placed means that at least one draw gave the image a usable size, stored in inches. It says
// nothing about protection: an image can be in both collections.
bool placed(const PageImages& p, QPDFObjectHandle image) {
    return p.images.count(image.getObjGen()) != 0;
}
bool isProtected(const PageImages& p, QPDFObjectHandle image) {
    return p.protectedImages.count(image.getObjGen()) != 0;
}

}  // namespace

TEST(PageScan, LargestWidthAndHeightOverAllDraws) {
    PdfBuilder b;
    QPDFObjectHandle image = tiny(b);
    // The draws are 2 x 1 and 1 x 3 inches. Width and height take their maxima separately, giving
    // 2 x 3, a size that neither draw has.
    b.page("q 144 0 0 72 0 0 cm /I Do Q q 72 0 0 216 0 0 cm /I Do Q", {{"I", image}});
    // Rotated by 90 degrees: the sizes follow the matrix columns.
    QPDFObjectHandle turned = tiny(b);
    // The width is the length of the first column, (0, 36), so 36 points or 0.5 inch. The height
    // is that of (-18, 0), 18 points or 0.25 inch. Reading only the diagonal would give zero for
    // both.
    b.page("q 0 36 -18 0 0 0 cm /T Do Q", {{"T", turned}});
    PageImages p = scanAll(b.pdf());
    ASSERT_TRUE(placed(p, image));
    EXPECT_DOUBLE_EQ(2.0, p.images.at(image.getObjGen()).width);
    EXPECT_DOUBLE_EQ(3.0, p.images.at(image.getObjGen()).height);
    EXPECT_DOUBLE_EQ(0.5, p.images.at(turned.getObjGen()).width);
    EXPECT_DOUBLE_EQ(0.25, p.images.at(turned.getObjGen()).height);
    EXPECT_TRUE(p.protectedImages.empty());
}

TEST(PageScan, MatrixOperatorsFollowTheGraphicsState) {
    const struct {
        const char* content;
        double width, height;
    } cases[] = {
        {"144 0 0 144 0 0 cm 2 0 0 2 0 cm /I Do", 2, 2},     // five operands: ignored
        {"144 0 0 144 0 0 cm /N 0 0 2 0 0 cm /I Do", 2, 2},  // a name among six: ignored
        {"Q 144 0 0 144 0 0 cm /I Do", 2, 2},                // Q without q
        {"q 144 0 0 144 0 0 cm Q q 2 0 0 2 0 0 cm /I Do Q", 2.0 / 72, 2.0 / 72},
        {"1 2 3 144 0 0 144 0 0 cm /I Do", 1.0 / 72, 1.0 / 72},  // nine operands: only eight held
        {"144 0 0 144 0 0 w cm /I Do", 1.0 / 72, 1.0 / 72},      // operands never carry over
        {"72 0 0 72 0 0 cm 2 0 0 3 10 10 cm /I Do", 2, 3},       // concatenated
    };
    // With no effective matrix an image covers the unit square, one point or 1/72 inch a side.
    // That is how the cases with a rejected cm are told from those where it applied.
    for (const auto& c : cases) {
        PdfBuilder b;
        QPDFObjectHandle image = tiny(b);
        b.page(c.content, {{"I", image}});
        PageImages p = scanAll(b.pdf());
        ASSERT_TRUE(placed(p, image)) << c.content;
        // 1/72 and 2/72 have no exact binary form, so the order of multiplying and dividing may
        // change the last digits.
        EXPECT_NEAR(c.width, p.images.at(image.getObjGen()).width, 1e-12) << c.content;
        EXPECT_NEAR(c.height, p.images.at(image.getObjGen()).height, 1e-12) << c.content;
    }
}

TEST(PageScan, DegenerateDrawProtectsEvenWhenAlsoDrawnNormally) {
    PdfBuilder b;
    QPDFObjectHandle image = tiny(b);
    // The second matrix has a zero first column, so the image has height but no width. The valid
    // 2-inch size from the first draw stays recorded, but protection is added and is not lifted by
    // it.
    b.page("q 144 0 0 144 0 0 cm /I Do Q q 0 0 0 1 0 0 cm /I Do Q", {{"I", image}});
    PageImages p = scanAll(b.pdf());
    EXPECT_TRUE(placed(p, image));
    EXPECT_TRUE(isProtected(p, image));
}

TEST(PageScan, UserUnitScalesOnlyWhenPositiveNumber) {
    const struct {
        const char* userUnit;
        double width;
    } cases[] = {{"2", 4}, {"0.5", 1}, {"0", 2}, {"-1", 2}, {"/Big", 2}};
    // The matrix alone gives 2 inches. A unit of 2 doubles it and 0.5 halves it, while zero, a
    // negative number and a name count as 1.
    for (const auto& c : cases) {
        PdfBuilder b;
        QPDFObjectHandle image = tiny(b);
        QPDFObjectHandle page = b.page("144 0 0 144 0 0 cm /I Do", {{"I", image}});
        page.replaceKey("/UserUnit", QPDFObjectHandle::parse(c.userUnit));
        PageImages p = scanAll(b.pdf());
        EXPECT_DOUBLE_EQ(c.width, p.images.at(image.getObjGen()).width) << c.userUnit;
    }
}

TEST(PageScan, FormsApplyTheirMatrixAndFallBackToTheDrawingResources) {
    PdfBuilder b;
    QPDFObjectHandle image = tiny(b);
    // The form is given no XObjects, so /I can only be found among the resources of the page that
    // draws it. Its matrix applies on top of the page's: 2 x 72 and 3 x 72 points make 2 and 3
    // inches.
    QPDFObjectHandle form = b.form("/I Do", {}, "<< /Matrix [2 0 0 3 0 0] >>");
    b.page("72 0 0 72 0 0 cm /F Do", {{"F", form}, {"I", image}});
    PageImages p = scanAll(b.pdf());
    ASSERT_TRUE(placed(p, image));
    EXPECT_DOUBLE_EQ(2, p.images.at(image.getObjGen()).width);
    EXPECT_DOUBLE_EQ(3, p.images.at(image.getObjGen()).height);
}

TEST(PageScan, FormDrawingItselfProtectsItsImages) {
    PdfBuilder b;
    QPDFObjectHandle image = tiny(b);
    QPDFObjectHandle form = b.form("144 0 0 144 0 0 cm /I Do /F Do", {{"I", image}});
    // The form has to exist before it can refer to itself, so the entry is added afterwards
    // through its resource dictionary.
    form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/F", form);
    b.page("/F Do", {{"F", form}});
    PageImages p = scanAll(b.pdf());
    // The first pass through the form records the image's size. Meeting the form again while it is
    // still being drawn ends the recursion and protects its images, as the sizes of the repeated
    // draws are not followed.
    EXPECT_TRUE(placed(p, image));
    EXPECT_TRUE(isProtected(p, image));
}

TEST(PageScan, SixtyFourNestedFormsAreFollowedTheNextIsProtected) {
    for (int depth : {64, 65}) {
        PdfBuilder b;
        QPDFObjectHandle image = tiny(b);
        QPDFObjectHandle inner = b.form("144 0 0 144 0 0 cm /I Do", {{"I", image}});
        // The innermost form already counts as one level, so the loop starts at 1 and the total is
        // exactly depth.
        for (int i = 1; i < depth; ++i) inner = b.form("/F Do", {{"F", inner}});
        b.page("/F Do", {{"F", inner}});
        PageImages p = scanAll(b.pdf());
        // At 64 the image is measured as usual. At 65 the innermost form is not followed, so its
        // image gets no size, and protection is what keeps it from being treated as unused.
        EXPECT_EQ(depth == 64, placed(p, image)) << depth;
        EXPECT_EQ(depth == 65, isProtected(p, image)) << depth;
    }
}

TEST(PageScan, ImagesUsedOutsideTheContentAreProtected) {
    PdfBuilder b;
    // Each of the first four images is reachable by a single route, so a failure points to the
    // route that was missed. The last one is drawn normally, as a control.
    QPDFObjectHandle cell = tiny(b), glyph = tiny(b), group = tiny(b), appearance = tiny(b), drawn = tiny(b);
    QPDFObjectHandle pattern = b.form("/C Do", {{"C", cell}}, "<< /PatternType 1 >>");
    QPDFObjectHandle groupForm = b.form("/G Do", {{"G", group}});
    QPDFObjectHandle appearanceForm = b.form("/A Do", {{"A", appearance}});
    QPDFObjectHandle page = b.page("144 0 0 144 0 0 cm /D Do", {{"D", drawn}});
    QPDFObjectHandle resources = page.getKey("/Resources");
    // Empty dictionaries are parsed first and filled afterwards, because parsed text without a
    // document cannot refer to the objects built above.
    resources.replaceKey("/Pattern", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/Pattern").replaceKey("/P", pattern);
    // A Type 3 font draws its glyphs with content streams, so it has resources of its own that can
    // name images.
    QPDFObjectHandle type3 =
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type3 /Resources << /XObject << >> >> >>");
    type3.getKey("/Resources").getKey("/XObject").replaceKey("/Gl", glyph);
    resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/Font").replaceKey("/T3", type3);
    QPDFObjectHandle gs = QPDFObjectHandle::parse("<< /SMask << /S /Luminosity >> >>");
    // The group of a soft mask in the graphics state is a form, so its image lies two steps away
    // from the page's resources.
    gs.getKey("/SMask").replaceKey("/G", groupForm);
    resources.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/ExtGState").replaceKey("/GS", gs);
    QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /AP << >> >>");
    // Appearance streams hang on the annotation and not on the page's resources, so they need a
    // separate look.
    annot.getKey("/AP").replaceKey("/N", appearanceForm);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{annot}));

    PageImages p = scanAll(b.pdf());
    for (auto image : {cell, glyph, group, appearance}) {
        EXPECT_TRUE(isProtected(p, image)) << image.getObjectID();
        // The page content never reaches these four, so no size is known for them and they must
        // not appear among the measured images.
        EXPECT_FALSE(placed(p, image)) << image.getObjectID();
    }
    EXPECT_TRUE(placed(p, drawn));
    EXPECT_FALSE(isProtected(p, drawn));
}

TEST(PageScan, InlineImagesAreNeitherPlacedNorProtected) {
    PdfBuilder b;
    QPDFObjectHandle image = tiny(b);
    // The Q after EI has to be seen for /I to measure 2 inches, since the 100-point scale would
    // otherwise multiply in. The space before EI also ends the last hex escape in C++, which would
    // take in the E as a digit.
    b.page(
        "q 100 0 0 100 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q 144 0 0 144 0 0 cm /I Do",
        {{"I", image}});
    PageImages p = scanAll(b.pdf());
    // The inline image has no object of its own to key an entry by, so only /I is listed.
    EXPECT_EQ(1u, p.images.size());
    EXPECT_DOUBLE_EQ(2, p.images.at(image.getObjGen()).width);
    EXPECT_TRUE(p.protectedImages.empty());
}

TEST(PageScan, IllustratorDataAndThumbnailsAreStripped) {
    PdfBuilder b;
    QPDFObjectHandle root = b.pdf().getRoot();
    root.replaceKey("/PieceInfo",
                    QPDFObjectHandle::parse("<< /Illustrator << /Private 1 >> /Other << /X 2 >> >>"));
    QPDFObjectHandle page = b.page("", {});
    page.replaceKey("/PieceInfo", QPDFObjectHandle::parse("<< /Illustrator << /Private 1 >> >>"));
    page.replaceKey("/Thumb", QPDFObjectHandle::newStream(&b.pdf(), "thumb"));
    QPDFObjectHandle other = b.page("", {});
    other.replaceKey("/PieceInfo", QPDFObjectHandle::parse("<< /Other << /X 2 >> >>"));

    // This handles the catalog only. The pages are stripped by the scan that follows, which is run
    // for that effect and its result dropped.
    pdfopt::cleanDeliveryData(root);
    scanAll(b.pdf());
    // Only the /Illustrator entry goes, and data from other producers stays.
    EXPECT_EQ("<< /Other << /X 2 >> >>", root.getKey("/PieceInfo").unparse());
    // Here it was the only entry, so the emptied /PieceInfo is removed as a whole.
    EXPECT_FALSE(page.hasKey("/PieceInfo"));
    EXPECT_FALSE(page.hasKey("/Thumb"));
    EXPECT_EQ("<< /Other << /X 2 >> >>", other.getKey("/PieceInfo").unparse());
}

TEST(MaskCensus, CountsReferencesByKind) {
    PdfBuilder b;
    QPDFObjectHandle shared = b.softMask(10, 10, Bytes(100, 1));
    QPDFObjectHandle both = b.softMask(10, 10, Bytes(100, 2));
    QPDFObjectHandle first = tiny(b), second = tiny(b), third = tiny(b);
    first.getDict().replaceKey("/SMask", shared);
    second.getDict().replaceKey("/SMask", shared);
    // One image names the same object under both keys. That makes two references and puts the
    // object into both sets, which do not exclude each other.
    third.getDict().replaceKey("/SMask", both);
    third.getDict().replaceKey("/Mask", both);
    QPDFObjectHandle keyed = tiny(b);
    // An array under /Mask is a color key range and not a mask image, so it must not add a
    // reference.
    keyed.getDict().replaceKey("/Mask", QPDFObjectHandle::parse("[0 10]"));

    pdfopt::MaskCensus census = pdfopt::takeMaskCensus(b.pdf());
    // The counts cover all images of the document, including these, which are on no page. A count
    // above 1 shows that resizing the mask would affect more than one use.
    EXPECT_EQ(2u, census.maskRefs.at(shared.getObjGen()));
    EXPECT_EQ(2u, census.maskRefs.at(both.getObjGen()));
    EXPECT_EQ(2u, census.maskRefs.size());
    EXPECT_EQ(2u, census.softMasks.size());
    EXPECT_EQ(std::set<QPDFObjGen>{both.getObjGen()}, census.stencilMasks);
}
