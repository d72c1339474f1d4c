// Export of document pages as images: names, pixel sizes, rendering, the
// per-page failures, input shares, progress and cancellation.
#include <gtest/gtest.h>

#include "DocumentExport.h"
#include "Paths.h"
#include "document_fixtures.h"
#include "image_source.h"
#include "pdf_fixtures.h"
#include "test_files.h"

using namespace quorvane;

namespace {

QVStrategy defaults() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

// Width and height are in points, rotate in degrees, and content holds raw PDF drawing operators;
// the default draws nothing and leaves a blank page.
qvtest::PdfPageSpec page(double w, double h, int rotate = 0, std::string content = "") {
    qvtest::PdfPageSpec p;
    p.width = w;
    p.height = h;
    p.rotate = rotate;
    p.content = std::move(content);
    return p;
}

// Size and pixels of an exported image file.
struct Picture {
    // Both sizes stay 0 when the file couldn't be read, so a size check also catches a failed
    // decode.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    // Points at the four RGBA bytes of one pixel, counted from the top left; in a picture 200
    // wide, (35, 65) is byte 52140. There is no range check, so tests check the size or that rgba
    // isn't empty first.
    const uint8_t* at(uint32_t x, uint32_t y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Failure to open or to decode returns an empty Picture rather than failing the test here; the
// caller's assertions report it.
Picture readPicture(const std::string& path) {
    Picture picture;
    auto source = qv::ImageSource::open_file(path);
    if (!source) return picture;
    qv::DecodedPixels pixels;
    if (source->decode(0, {}, pixels) != qv::DecodeResult::Ok) return picture;
    picture.width = pixels.width;
    picture.height = pixels.height;
    // The pixels are copied because the decoded buffer belongs to a local that is destroyed on
    // return.
    picture.rgba.assign(pixels.rgba.get(),
                        pixels.rgba.get() + static_cast<size_t>(pixels.width) * pixels.height * 4);
    return picture;
}

// Each test gets its own temporary folder, so output names start without clashes and folder
// listings hold only what that test wrote.
class Export : public ::testing::Test {
  protected:
    Export() : services(CompressionServices::standard()) {}
    // Writes the PDF first and then passes its real size, which the input shares of the pages are
    // later checked against. A password that isn't empty makes a locked file.
    Vanto document(const std::string& name, const std::vector<qvtest::PdfPageSpec>& pages,
                   const std::string& password = "") {
        std::string path = dir.file(name);
        qvtest::write_pdf(path, pages, password);
        return Vanto(path, std::nullopt, {}, qvtest::fileSize(path), std::nullopt);
    }
    std::vector<ExportResult> run(const Vanto& v, const std::vector<OutputFormat>& formats,
                                  ExportQuality quality = ExportQuality::extreme,
                                  std::vector<DocumentExportProgress>* progress = nullptr) {
        DocumentProgressCallback callback;
        // Without a progress vector the callback stays empty. The lambda keeps only the pointer,
        // so the vector must live until the export returns.
        if (progress) callback = [progress](const DocumentExportProgress& p) { progress->push_back(p); };
        return exportDocumentPages(v, formats, std::nullopt, quality, defaults(), callback, services);
    }
    qvtest::TempDir dir;
    CompressionServices services;
};

}  // namespace

TEST(PageGeometry, PixelSizesFollowTheCropBoxRotationAndResolution) {
    struct Case {
        PDFRect crop;
        int rotation;
        int dpi;
        double width, height;
    };
    const PDFRect a4{0, 0, 595.28, 841.89};
    // Sizes round up to whole pixels: 595.28 points at 300 dpi are 2480.33 pixels, hence 2481.
    // Turns of 90 and 270 degrees swap the sides, 180 doesn't. The box from (10, 20) to (610, 820)
    // shows that the size comes from the difference of the corners, not from the far corner.
    for (const Case& c : std::vector<Case>{
             {a4, 0, 144, 1191, 1684},
             {a4, 0, 300, 2481, 3508},
             {a4, 90, 144, 1684, 1191},
             {a4, 270, 72, 842, 596},
             {{10, 20, 610, 820}, 180, 72, 600, 800},
             {{0, 0, 5000, 5000}, 0, 300, 20834, 20834},
         }) {
        PDFPageGeometry g;
        g.mediaBox = c.crop;
        g.cropBox = c.crop;
        g.rotation = c.rotation;
        PagePixelSize size = pagePixelSize(g, c.dpi);
        EXPECT_EQ(c.width, size.width) << c.rotation << " " << c.dpi;
        EXPECT_EQ(c.height, size.height) << c.rotation << " " << c.dpi;
    }
}

// The second argument is the page count and sets the width: 9 and 12 pages both give three digits,
// 1500 gives four. Names of one document therefore sort in page order.
TEST(PageGeometry, PageNumbersArePaddedToTheCountButToThreeDigitsAtLeast) {
    EXPECT_EQ("001", paddedPageNumber(1, 9));
    EXPECT_EQ("012", paddedPageNumber(12, 12));
    EXPECT_EQ("0001", paddedPageNumber(1, 1500));
    EXPECT_EQ("1500", paddedPageNumber(1500, 1500));
}

TEST_F(Export, TwelvePagesGiveNumberedNamesAndProgressForEveryPage) {
    Vanto report = document("Report.pdf", std::vector<qvtest::PdfPageSpec>(12, page(72, 72)));
    std::vector<DocumentExportProgress> progress;
    auto entries = run(report, {OutputFormat::png}, ExportQuality::extreme, &progress);
    ASSERT_EQ(12u, entries.size());
    std::string folder = dir.file("压缩结果/PNG压缩");
    std::vector<std::string> expected;
    int64_t shares = 0;
    for (int i = 0; i < 12; ++i) {
        char name[64];
        snprintf(name, sizeof name, "Report-第%03d页.png", i + 1);
        expected.push_back(name);
        ASSERT_TRUE(entries[i].destination) << entries[i].error.value_or("");
        EXPECT_EQ(folder + "/" + name, *entries[i].destination);
        // pageIndex counts from 0 while the number in the name counts from 1.
        EXPECT_EQ(i, entries[i].pageIndex);
        EXPECT_EQ(qvtest::fileSize(*entries[i].destination), entries[i].bytes);
        EXPECT_FALSE(entries[i].targetEligible);
        EXPECT_EQ(ExportQuality::extreme, entries[i].quality);
        // A missing share counts as 0, so it shows up as a wrong total below.
        shares += entries[i].inputBytes.value_or(0);
    }
    // Comparing the whole listing also proves that no temporary or extra file was left in the
    // folder.
    EXPECT_EQ(expected, qvtest::folderNames(folder));
    // The shares must add up to the file size exactly, with no byte lost to rounding.
    EXPECT_EQ(report.bytes, shares);
    // One call comes before any page, with nothing processed and no result, and then one for each
    // of the 12 pages.
    ASSERT_EQ(13u, progress.size());
    EXPECT_EQ(0, progress[0].processed);
    EXPECT_FALSE(progress[0].exportResult);
    EXPECT_EQ(12, progress[12].processed);
    EXPECT_EQ(12, progress[12].written);
    EXPECT_EQ(12, progress[12].total);

    // A second export numbers the clashing names.
    auto again = run(report, {OutputFormat::png});
    ASSERT_TRUE(again.at(0).destination);
    EXPECT_EQ("Report-第001页 (2).png", lastPathComponent(*again[0].destination));
}

TEST_F(Export, AnA4PageAtBalancedRendersAtItsPixelSizeAndARedSquareWhereItIs) {
    // The red square covers x 100..200 and y 100..200 in points, from the lower left.
    Vanto a4 = document("a4.pdf", {page(595.28, 841.89, 0, "1 0 0 rg 100 100 100 100 re f")});
    auto entries = run(a4, {OutputFormat::jpg}, ExportQuality::balanced);
    ASSERT_EQ(1u, entries.size());
    ASSERT_TRUE(entries[0].destination) << entries[0].error.value_or("");
    EXPECT_EQ(dir.file("压缩结果/JPEG压缩/a4-第001页.jpg"), *entries[0].destination);
    Picture picture = readPicture(*entries[0].destination);
    // Balanced renders at 144 dpi, two pixels a point: 595.28 points become 1190.56 and round up
    // to 1191.
    EXPECT_EQ(1191u, picture.width);
    EXPECT_EQ(1684u, picture.height);
    ASSERT_FALSE(picture.rgba.empty());
    // At 2 pixels a point the square spans x 200..400, rows 1284..1484 from the top.
    const uint8_t* inside = picture.at(300, 1384);
    // The bounds are loose because JPEG doesn't keep exact colours.
    EXPECT_GT(inside[0], 200);
    EXPECT_LT(inside[1], 60);
    EXPECT_LT(inside[2], 60);
    // This point lies well away from the square, where nothing is drawn and the page must come out
    // white.
    const uint8_t* outside = picture.at(800, 300);
    EXPECT_GT(outside[0], 240);
    EXPECT_GT(outside[1], 240);
    EXPECT_GT(outside[2], 240);

    // A page turned by 90 degrees comes out on its side.
    Vanto turned = document("turned.pdf", {page(595.28, 841.89, 90)});
    auto side = run(turned, {OutputFormat::jpg}, ExportQuality::balanced);
    ASSERT_TRUE(side.at(0).destination);
    Picture sideways = readPicture(*side[0].destination);
    EXPECT_EQ(1684u, sideways.width);
    EXPECT_EQ(1191u, sideways.height);
}

TEST_F(Export, APNGPageIsRedWhereTheSquareIs) {
    Vanto doc = document("square.pdf", {page(200, 100, 0, "1 0 0 rg 10 10 50 50 re f")});
    auto entries = run(doc, {OutputFormat::png}, ExportQuality::extreme);
    ASSERT_TRUE(entries.at(0).destination) << entries[0].error.value_or("");
    Picture picture = readPicture(*entries[0].destination);
    // Extreme renders at one pixel a point, so the picture is as large as the page in points.
    ASSERT_EQ(200u, picture.width);
    ASSERT_EQ(100u, picture.height);
    // The square covers x 10..60 and y 10..60 from the bottom, which is rows 40..90 from the top
    // of a page 100 high; (35, 65) is its centre.
    const uint8_t* red = picture.at(35, 65);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    // Green tells the two colours apart: it is high in white and near zero in red.
    const uint8_t* white = picture.at(150, 20);
    EXPECT_GT(white[1], 240);
}

TEST_F(Export, DocumentsThatDoNotOpenFailEveryFormat) {
    Vanto locked = document("locked.pdf", {page(72, 72)}, "secret");
    auto entries = run(locked, {OutputFormat::png, OutputFormat::webp});
    // A document that can't be opened still gives one entry for each requested format, in the
    // order requested.
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(OutputFormat::png, entries[0].format);
    EXPECT_EQ(OutputFormat::webp, entries[1].format);
    for (const auto& e : entries) {
        EXPECT_EQ("无法读取 PDF，暂不支持加密文件", e.error);
        EXPECT_FALSE(e.destination);
        EXPECT_FALSE(e.targetEligible);
        EXPECT_EQ(ExportQuality::extreme, e.quality);
    }
    std::string notice = dir.file("poster.ai");
    // The notice counts as a missing PDF page only under the .ai extension; the same text in a
    // .pdf is exported below.
    qvtest::writeTextPDF(notice, "This is an Adobe Illustrator File that was saved without PDF Content.");
    auto ai = run(Vanto(notice, std::nullopt, {}, 100, false), {OutputFormat::jpg});
    ASSERT_EQ(1u, ai.size());
    EXPECT_EQ("AI 文件没有可读取的 PDF 页面。请在 Illustrator 另存为 AI，并勾选「创建 PDF 兼容文件」。",
              ai[0].error);
    // The same words in a PDF are just a page.
    std::string plain = dir.file("poster.pdf");
    qvtest::writeTextPDF(plain, "This is an Adobe Illustrator File that was saved without PDF Content.");
    auto pdf = run(Vanto(plain, std::nullopt, {}, 100, false), {OutputFormat::jpg});
    ASSERT_EQ(1u, pdf.size());
    EXPECT_TRUE(pdf[0].destination);
    // Only the locked document was requested as PNG, so a file here would have come from a failed
    // export.
    EXPECT_TRUE(qvtest::folderNames(dir.file("压缩结果/PNG压缩")).empty());
}

TEST_F(Export, PagesBeyondTheLimitsFailPerPageAndFormat) {
    // 3950 points at 300 dpi: 16,459 pixels wide, past WebP's limit but not JPEG's.
    // 30,000 points: 125,000 pixels, past every limit. 16,000 points: 66,667
    // pixels, within the page limits but past JPEG's 65,500.
    Vanto doc = document("wide.pdf", {page(3950, 10), page(30000, 10), page(72, 72), page(16000, 10)});
    auto entries = run(doc, {OutputFormat::webp, OutputFormat::jpg}, ExportQuality::lossless);
    // Entries run page by page with the formats inside each page: WebP of page n is at 2(n-1) and
    // JPEG right after it.
    ASSERT_EQ(8u, entries.size());
    // Page 4 is 66,667 pixels wide and passes the general page limit, so each format reports its
    // own limit instead.
    EXPECT_EQ("第 4 页的宽或高超过 WebP 的 16,383 像素限制", entries[6].error);
    EXPECT_EQ("第 4 页的宽或高超过 JPEG 的 65,500 像素限制", entries[7].error);
    EXPECT_EQ("第 1 页的宽或高超过 WebP 的 16,383 像素限制", entries[0].error);
    // The same page succeeds as JPEG, since 16,459 is below 65,500: one format's failure doesn't
    // take the other down.
    EXPECT_TRUE(entries[1].destination) << entries[1].error.value_or("");
    // The general limit is reported ahead of the format limits, with the same words for both
    // formats.
    EXPECT_EQ("第 2 页按所选质量导出时超出本机处理范围", entries[2].error);
    EXPECT_EQ("第 2 页按所选质量导出时超出本机处理范围", entries[3].error);
    // A page within the limits is encoded (or names the encoder that gave nothing).
    if (!entries[4].destination) {
        EXPECT_EQ("无法将第 3 页编码为 WebP", entries[4].error);
    }
    EXPECT_TRUE(entries[5].destination) << entries[5].error.value_or("");
    // Entries of pages refused for their size carry neither a page index nor an input share.
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_FALSE(entries[i].pageIndex);
        EXPECT_FALSE(entries[i].inputBytes);
    }
    EXPECT_EQ(2, entries[5].pageIndex);
}

TEST_F(Export, InputSharesAddUpAndTwoFormatsReportNoProgress) {
    Vanto doc = document("three.pdf", {page(72, 72), page(72, 72), page(72, 72)});
    // The same file with a stated size of 1000 bytes, so the expected shares don't depend on how
    // large the written PDF is.
    Vanto sized(doc.source, std::nullopt, {}, 1000, false);
    std::vector<DocumentExportProgress> progress;
    auto entries = run(sized, {OutputFormat::jpg, OutputFormat::png}, ExportQuality::extreme, &progress);
    ASSERT_EQ(6u, entries.size());
    std::vector<int64_t> shares;
    for (size_t i = 0; i < entries.size(); i += 2) {
        EXPECT_EQ(OutputFormat::jpg, entries[i].format);
        EXPECT_EQ(OutputFormat::png, entries[i + 1].format);
        // Each format of a page carries the page's full share, so only one format may be summed,
        // or the input would count twice.
        EXPECT_EQ(entries[i].inputBytes, entries[i + 1].inputBytes);
        shares.push_back(entries[i].inputBytes.value_or(-1));
    }
    // 1000 over three pages is 333 with 1 left over, and the first page takes the extra byte.
    EXPECT_EQ((std::vector<int64_t>{334, 333, 333}), shares);
    // A callback was given, yet with two formats it is never called.
    EXPECT_TRUE(progress.empty());
    // No formats means no entries, not an error.
    EXPECT_TRUE(run(sized, {}).empty());
}

TEST_F(Export, ACancellationBetweenPagesKeepsTheFinishedPagesOnly) {
    Vanto doc = document("long.pdf", std::vector<qvtest::PdfPageSpec>(5, page(72, 72)));
    // Calls the export directly because run() can only record progress, while this callback has to
    // act on it.
    auto entries = exportDocumentPages(
        doc, {OutputFormat::jpg}, std::nullopt, ExportQuality::extreme, defaults(),
        [&](const DocumentExportProgress& p) {
            // Cancels through the same services object the export was given, once the second page
            // is done, so the third is never written.
            if (p.processed == 2) services.cancellation.cancel();
        },
        services);
    // The three pages not reached leave no entries at all, not even failed ones.
    ASSERT_EQ(2u, entries.size());
    EXPECT_TRUE(entries[1].destination);
    EXPECT_EQ(2u, qvtest::folderNames(dir.file("压缩结果/JPEG压缩")).size());
}
