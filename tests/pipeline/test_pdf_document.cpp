// The qpdf inspection of documents: opening, page geometry with inheritance,
// forms and signatures, image bytes of a page, and the Illustrator notice check.
#include <gtest/gtest.h>

#include "PDFDocument.h"
#include "document_fixtures.h"
#include "pdf_fixtures.h"
#include "test_files.h"

using namespace quorvane;

// Spaces outside ASCII count as whitespace too: U+00A0, U+3000 and U+2028 each come back as one
// plain space. A run of mixed whitespace becomes one space ("b\n\nc" gives "b c") and whitespace
// at either end is dropped, so a string of spaces gives an empty one. Other multi-byte characters
// must pass through whole, which the Chinese case checks around a CR LF pair.
TEST(CollapsedWhitespace, JoinsWordsWithSingleSpaces) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"   ", ""},
             {"one", "one"},
             {"  a \t b\n\nc  ", "a b c"},
             {"a\u00A0b\u3000c\u2028d", "a b c d"},
             {"无法\r\n读取", "无法 读取"},
         }) {
        EXPECT_EQ(c.out, collapsedWhitespace(c.in)) << c.in;
    }
}

TEST(CollapsedWhitespace, TheIllustratorNoticeIsFoundWhateverItsCaseAndSpacing) {
    // The no-break space and the newline with two spaces only match once whitespace is collapsed,
    // and the mixed capitals only once case is ignored.
    EXPECT_TRUE(isIllustratorWithoutPDFNotice(
        "This is an Adobe\u00A0Illustrator\n  FILE that WAS SAVED without pdf Content."));
    // Neither half of the sentence is enough: naming the Illustrator file without the missing
    // content, or the reverse, must not match.
    EXPECT_FALSE(isIllustratorWithoutPDFNotice("This is an Adobe Illustrator file."));
    EXPECT_FALSE(isIllustratorWithoutPDFNotice("It was saved without PDF content."));
}

TEST(PDFDocumentInspection, OpensOnlyReadableUnencryptedDocumentsWithPages) {
    qvtest::TempDir dir;
    qvtest::PdfPageSpec page;
    std::string plain = dir.file("plain.pdf");
    qvtest::write_pdf(plain, {page, page});
    auto doc = PDFDocument::open(plain);
    ASSERT_TRUE(doc);
    EXPECT_EQ(2, doc->pageCount());
    EXPECT_TRUE(doc->hasCatalog());
    EXPECT_FALSE(doc->hasFormOrSignature());

    std::string locked = dir.file("locked.pdf");
    qvtest::write_pdf(locked, {page}, "secret");
    EXPECT_FALSE(PDFDocument::open(locked));
    // Encrypted with an empty user password: it opens without one, and is refused.
    std::string ownerOnly = dir.file("owner.pdf");
    // The source is the plain file that opened above, so encryption is the only difference that
    // can cause the refusal. The arguments are an empty user password, the owner password and the
    // key length.
    auto run = pdffix::runProgram({"qpdf", "--encrypt", "", "owner", "256", "--", plain, ownerOnly});
    // Without this check a failed qpdf run would leave no file, and the refusal below would pass
    // for the wrong reason.
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_FALSE(PDFDocument::open(ownerOnly));
    std::string none = dir.file("none.pdf");
    // An empty qpdf document is well formed but has no pages, so this refusal rests on the page
    // count.
    ASSERT_EQ(0, pdffix::runProgram({"qpdf", "--empty", none}).status);
    EXPECT_FALSE(PDFDocument::open(none));
    std::string junk = dir.file("junk.pdf");
    // Just the header, with no objects and no trailer behind it.
    qvtest::write_file(junk, {'%', 'P', 'D', 'F', '-', '1', '.', '4'});
    EXPECT_FALSE(PDFDocument::open(junk));
    EXPECT_FALSE(PDFDocument::open(dir.file("missing.pdf")));
}

TEST(PDFDocumentInspection, PageGeometryInheritsAndNormalises) {
    qvtest::TempDir dir;
    std::string path = dir.file("boxes.pdf");
    // Boxes and rotation on the page tree, overridden on the second page. Written by
    // hand: qpdf's page helpers would push the inherited entries down to the pages.
    const std::string text =
        "%PDF-1.4\n"
        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 300] /Rotate -90 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
        "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [500 600 0 0] /CropBox [-10 50 300 900] /Rotate 45 "
        ">> "
        "endobj\n"
        "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    // The text has no cross-reference table, so qpdf rebuilds one by scanning for the objects.
    // That is why the text can be edited without keeping byte offsets right.
    qvtest::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    auto doc = PDFDocument::open(path);
    ASSERT_TRUE(doc);
    auto first = doc->page(0);
    ASSERT_TRUE(first);
    EXPECT_EQ((PDFRect{0, 0, 400, 300}), first->mediaBox);
    // With no CropBox on the page or above it, the crop box falls back to the media box.
    EXPECT_EQ(first->mediaBox, first->cropBox);
    // The inherited -90 is brought into the range from 0 up to 360: -90 + 360 = 270.
    EXPECT_EQ(270, first->rotation);
    auto second = doc->page(1);
    ASSERT_TRUE(second);
    // The corners are stored in reverse, [500 600 0 0], and come back sorted with the lower left
    // first.
    EXPECT_EQ((PDFRect{0, 0, 500, 600}), second->mediaBox);
    // The crop box is cut to the media box: -10 rises to 0 and 900 drops to 600, while 50 and 300
    // already lie inside.
    EXPECT_EQ((PDFRect{0, 50, 300, 600}), second->cropBox);
    // 45 is no multiple of 90 and counts as no rotation. The page's own entry still hides the
    // inherited one, which would have given 270.
    EXPECT_EQ(0, second->rotation);
    EXPECT_FALSE(doc->page(2));
}

TEST(PDFDocumentInspection, FormsSignaturesAndImageBytes) {
    qvtest::TempDir dir;
    struct Case {
        std::string catalog;
        bool refused;
    };
    // What counts is that the entry is a dictionary, even one with an empty field list. An array
    // or a number under the same key is ignored.
    for (const Case& c : std::vector<Case>{{"/AcroForm << /Fields [] >>", true},
                                           {"/Perms << /DocMDP << >> >>", true},
                                           {"/AcroForm [1 2]", false},
                                           {"/Perms 3", false}}) {
        std::string path = dir.file("form.pdf");
        qvtest::writeTextPDF(path, "x", c.catalog);
        auto doc = PDFDocument::open(path);
        ASSERT_TRUE(doc);
        EXPECT_EQ(c.refused, doc->hasFormOrSignature()) << c.catalog;
    }

    std::string photos = dir.file("photos.pdf");
    qvtest::writePhotoPDF(photos, 2, 40, 30);
    auto doc = PDFDocument::open(photos);
    ASSERT_TRUE(doc);
    auto images = pdffix::pageImages(photos);
    ASSERT_EQ(2u, images.size());
    QPDF pdf;
    pdf.processFile(photos.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (int i = 0; i < 2; ++i) {
        // The expected value is the stream's stored, still compressed length, not the size of the
        // decoded pixels.
        int64_t length = pages[i].getImages().begin()->second.getDict().getKey("/Length").getIntValue();
        EXPECT_EQ(length, doc->imageBytesOfPage(i));
    }
    // A page index past the end gives zero, not an error.
    EXPECT_EQ(0, doc->imageBytesOfPage(5));
    std::string text = dir.file("text.pdf");
    qvtest::writeTextPDF(text, "no images");
    EXPECT_EQ(0, PDFDocument::open(text)->imageBytesOfPage(0));
}

TEST(PDFDocumentInspection, AnAIFileWithOnlyTheNoticeIsRefused) {
    qvtest::TempDir dir;
    // Refusal takes both the .ai name and this text on the page. The three files below change one
    // of the two at a time.
    const std::string notice = "This is an Adobe Illustrator File that was saved without PDF Content.";
    std::string ai = dir.file("art.ai");
    qvtest::writeTextPDF(ai, notice);
    EXPECT_FALSE(openPDFDocument(ai));
    // The same page in a PDF, or an AI file with other words, is a document.
    std::string pdf = dir.file("art.pdf");
    qvtest::writeTextPDF(pdf, notice);
    EXPECT_TRUE(openPDFDocument(pdf));
    std::string drawing = dir.file("drawing.ai");
    qvtest::writeTextPDF(drawing, "A drawing");
    EXPECT_TRUE(openPDFDocument(drawing));
}
