// Merging images into one PDF: the program's pdf line, page sizes and contents,
// the JPEG pass-through and its limits, names, failures and cancellation.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "JPEGInspection.h"
#include "PDFMerge.h"
#include "Paths.h"
#include "PreviewOriginalSnapshots.h"
#include "document_fixtures.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// The image of each page: its filter, the stream's raw bytes and the media box.
struct MergedPage {
    // Stays empty when the page does not hold exactly one image, or when its filter is not a
    // single name.
    std::string filter;
    // The encoded bytes as stored, so a JPEG that passed through can be compared with its source
    // file.
    std::string raw;
    bool softMask = false;
    // Width and height are in PDF points, 72 to the inch.
    double width = 0;
    double height = 0;
};

// Reads the file back with qpdf itself, so the checks do not depend on the merge code's own
// account. A page adds an entry even if its image cannot be described, which keeps the indexes in
// line with the page numbers.
std::vector<MergedPage> mergedPages(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<MergedPage> out;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        MergedPage m;
        auto box = page.getMediaBox().getArrayAsRectangle();
        m.width = box.urx - box.llx;
        m.height = box.ury - box.lly;
        auto images = page.getImages();
        if (images.size() == 1) {
            QPDFObjectHandle image = images.begin()->second;
            QPDFObjectHandle filter = image.getDict().getKey("/Filter");
            m.filter = filter.isName() ? filter.getName() : "";
            // Raw data is taken before any filter is undone; decoded data would be pixels and
            // could not be matched against JPEG bytes.
            auto raw = image.getRawStreamData();
            m.raw.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            m.softMask = image.getDict().getKey("/SMask").isStream();
        }
        out.push_back(m);
    }
    return out;
}

// Drops the fourth byte of each pixel, since the JPEG fixtures here are built from three channels.
// For 64 x 48 pixels, 12288 bytes become 9216.
std::vector<uint8_t> photoRGB(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba = qvtest::gradient_rgba(w, h);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

QVStrategy defaults() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

// A JPEG that the engine's ladder cannot make smaller at balanced quality: the
// engine's own result, re-encoded until nothing smaller comes out.
std::vector<uint8_t> unshrinkableJPEG(const std::string& scratch) {
    std::vector<uint8_t> bytes = qvtest::jpeg_bytes(photoRGB(64, 48), 64, 48, 3, 40);
    QVStrategy strategy = defaults();
    // Each round decodes the last result and encodes it again with its size as the mark to beat.
    // The loop is bounded: if twelve rounds do not settle, or a decode fails, the result is empty,
    // and the caller has to check for that.
    for (int round = 0; round < 12; ++round) {
        qvtest::write_file(scratch, bytes);
        QVImage image{nullptr, 0, 0};
        if (qv_decode_file(scratch.c_str(), "public.jpeg", &image) != QV_DECODE_OK) return {};
        QVBuffer smaller = qv_encode_jpeg(&image, bytes.size(), QV_QUALITY_BALANCED, &strategy);
        // Freed before the size is looked at, so the return below does not leak the pixels.
        qv_free(image.rgba);
        if (smaller.size == 0) return bytes;
        // The bytes are copied out first because the engine's buffer is released on the next line.
        bytes.assign(smaller.data, smaller.data + smaller.size);
        qv_free(smaller.data);
    }
    return {};
}

// Each test gets its own temporary folder holding both the inputs and, when no output folder is
// given, the merged PDF. File names can therefore repeat between tests without collisions.
class Merge : public ::testing::Test {
  protected:
    // The fixture PNGs carry an alpha channel: `opaque` says what the import
    // would have found in their pixels.
    Vanto input(const std::string& name, const std::vector<uint8_t>& bytes, std::optional<bool> opaque = {}) {
        std::string path = dir.file(name);
        qvtest::write_file(path, bytes);
        // The recorded size is that of the bytes just written, which is what lets the tests
        // compare the result's input total with the sum over the files.
        return Vanto(path, std::nullopt, {}, static_cast<int64_t>(bytes.size()), opaque);
    }
    // Runs the merge with the settings most tests share: balanced quality, the default strategy
    // and no output folder. Progress is collected only when the caller passes a list.
    std::optional<ExportResult> merge(const std::vector<Vanto>& files, const CancellationToken& token = {},
                                      std::vector<PDFMergeProgress>* progress = nullptr) {
        return mergeImagesIntoPDF(
            files, std::nullopt, ExportQuality::balanced, defaults(), nullptr,
            [&](const PDFMergeProgress& p) {
                if (progress) progress->push_back(p);
            },
            token);
    }
    // Where a merge without an output folder puts its PDF, below the folder of the sources.
    std::string pdfFolder() const { return dir.file("压缩结果/PDF压缩"); }
    qvtest::TempDir dir;
};

}  // namespace

TEST_F(Merge, ProgramPrintsOnePDFLineAndNumbersTheSecondRun) {
    auto a = qvtest::png_bytes(qvtest::gradient_rgba(120, 80), 120, 80);
    auto b = qvtest::jpeg_bytes(photoRGB(90, 60), 90, 60, 3);
    qvtest::write_file(dir.file("a.png"), a);
    qvtest::write_file(dir.file("b.jpg"), b);
    // The second run has the same inputs and finds the first name taken, so it must number its
    // file instead of replacing the first.
    for (const char* expected : {"合成图片.pdf", "合成图片 (2).pdf"}) {
        auto run = qvtest::runQuorvane({"--compress", "pdf", "-", dir.file("a.png"), dir.file("b.jpg")});
        EXPECT_EQ(0, run.status) << run.err;
        auto lines = qvtest::splitLines(run.out);
        ASSERT_EQ(1u, lines.size()) << run.out;
        auto fields = qvtest::splitTabs(lines[0]);
        ASSERT_EQ(5u, fields.size());
        EXPECT_EQ("pdf", fields[0]);
        // The second field is the sum of both input sizes, the third the size of the PDF on disk
        // and the fifth its path. The fourth is not checked here.
        EXPECT_EQ(std::to_string(a.size() + b.size()), fields[1]);
        EXPECT_EQ(pdfFolder() + "/" + expected, fields[4]);
        EXPECT_EQ(std::to_string(qvtest::fileSize(fields[4])), fields[2]);
        auto pages = pdffix::runProgram({"qpdf", "--show-npages", fields[4]});
        EXPECT_EQ("2\n", pages.out);
    }
    // In byte order the numbered name comes first, since a space (0x20) sorts before a dot (0x2E).
    EXPECT_EQ((std::vector<std::string>{"合成图片 (2).pdf", "合成图片.pdf"}),
              qvtest::folderNames(pdfFolder()));
}

TEST_F(Merge, AnAnimatedGIFFailsTheWholeMergeOnOneLine) {
    qvtest::write_file(dir.file("a.png"), qvtest::png_bytes(qvtest::gradient_rgba(20, 20), 20, 20));
    qvtest::write_file(dir.file("moving.gif"), qvtest::animatedGIF());
    auto run = qvtest::runQuorvane({"--compress", "pdf", "-", dir.file("a.png"), dir.file("moving.gif")});
    EXPECT_EQ(1, run.status);
    // Standard output stays empty on failure, so a reader of result lines never sees a partial
    // merge.
    EXPECT_EQ("", run.out);
    auto lines = qvtest::splitLines(run.err);
    ASSERT_EQ(1u, lines.size()) << run.err;
    // The line starts with the first input's name, while the message names the file that could not
    // be added.
    EXPECT_EQ("a.png [PDF]: 无法将「moving.gif」加入 PDF，请检查文件是否可读取", lines[0]);
    // Nothing published and no hidden file left behind.
    EXPECT_TRUE(qvtest::folderNames(pdfFolder()).empty());
}

TEST_F(Merge, PagesAreSizedAt300DPIWithJPEGForOpaqueAndFlateWithMaskForAlpha) {
    // Marked opaque by hand, as the import would have done after looking at the pixels. This mark
    // is what leads to a JPEG page below.
    Vanto opaque = input("opaque.png", qvtest::png_bytes(qvtest::gradient_rgba(600, 400), 600, 400), true);
    Vanto alpha = input("alpha.png", qvtest::png_bytes(qvtest::gradient_rgba(300, 150, true), 300, 150));
    ASSERT_TRUE(opaque.opaqueSource);
    ASSERT_FALSE(alpha.opaqueSource);
    std::vector<PDFMergeProgress> progress;
    auto result = merge({opaque, alpha}, {}, &progress);
    ASSERT_TRUE(result && result->destination) << (result && result->error ? *result->error : "");
    auto pages = mergedPages(*result->destination);
    ASSERT_EQ(2u, pages.size());
    // At 300 pixels and 72 points to the inch, 600 pixels give 600 * 72 / 300 = 144 points and 400
    // give 96. The second image's 300 x 150 pixels give 72 x 36.
    EXPECT_DOUBLE_EQ(144.0, pages[0].width);
    EXPECT_DOUBLE_EQ(96.0, pages[0].height);
    EXPECT_EQ("/DCTDecode", pages[0].filter);
    EXPECT_FALSE(pages[0].softMask);
    EXPECT_DOUBLE_EQ(72.0, pages[1].width);
    EXPECT_DOUBLE_EQ(36.0, pages[1].height);
    // JPEG cannot carry transparency, so this page keeps its colours losslessly and its alpha in a
    // separate mask stream.
    EXPECT_EQ("/FlateDecode", pages[1].filter);
    EXPECT_TRUE(pages[1].softMask);

    EXPECT_EQ(OutputFormat::pdf, result->format);
    // A merged PDF takes no part in target sizes, whether the merge succeeds or fails; the failure
    // test checks the same flag.
    EXPECT_FALSE(result->targetEligible);
    EXPECT_EQ(opaque.bytes + alpha.bytes, result->inputBytes);
    EXPECT_EQ(qvtest::fileSize(*result->destination), result->bytes);
    EXPECT_EQ((std::vector<std::string>{opaque.source, alpha.source}), result->combinedSources);
    // One count for each input, in input order. It covers the image stream alone: the soft mask is
    // a stream of its own and is not included.
    ASSERT_EQ(2u, result->combinedImageBytes.size());
    EXPECT_EQ(static_cast<int64_t>(pages[0].raw.size()), result->combinedImageBytes[0]);
    // The alpha page's count comes from the written file's image objects.
    EXPECT_EQ(static_cast<int64_t>(pages[1].raw.size()), result->combinedImageBytes[1]);

    // One report for each page, with the number written so far and the total.
    ASSERT_EQ(2u, progress.size());
    EXPECT_EQ(1, progress[0].written);
    EXPECT_EQ(2, progress[0].total);
    EXPECT_EQ(static_cast<int64_t>(pages[0].raw.size()), progress[0].imageBytes);
    EXPECT_EQ(2, progress[1].written);
    // The JPEG's size is known as soon as it is made, but for the alpha page it is only read from
    // the finished file, so the report has none to give.
    EXPECT_FALSE(progress[1].imageBytes);
    // A single input lends the PDF its own base name, unlike the fixed name used for several. The
    // empty progress callback must be accepted as well.
    EXPECT_EQ("opaque.pdf",
              lastPathComponent(*mergeImagesIntoPDF({opaque}, std::nullopt, ExportQuality::balanced,
                                                    defaults(), nullptr, {}, {})
                                     ->destination));
}

TEST_F(Merge, JPEGBytesPassOnlyWhenLibjpegReadsThemAtTheDecodedSize) {
    // A JPEG the engine cannot make smaller at its own size goes in byte for byte.
    auto small = unshrinkableJPEG(dir.file("scratch.jpg"));
    // The helper gives an empty vector when it fails, and an empty input would make the
    // comparisons below meaningless.
    ASSERT_FALSE(small.empty());
    Vanto kept = input("kept.jpg", small);
    // A PNG named .jpg, and a JPEG turned on its side: both re-encoded.
    Vanto disguised = input("disguised.jpg", qvtest::png_bytes(qvtest::gradient_rgba(64, 48), 64, 48), true);
    // PDF viewers do not apply the orientation tag inside an image, so passing these bytes through
    // would show the picture on its side.
    Vanto turned = input("turned.jpg", qvtest::jpeg_with_orientation(small, 6));
    // A CMYK JPEG is shown through its conversion, never as stored.
    std::vector<uint8_t> cmykPixels(64 * 48 * 4, 40);
    // Four bytes for each pixel, one for each ink, all with the same value.
    auto cmykBytes = qvtest::jpeg_cmyk_bytes(cmykPixels, 64, 48, false);
    Vanto print = input("print.jpg", cmykBytes);
    ASSERT_TRUE(disguised.opaqueSource);
    auto result = merge({kept, disguised, turned, print});
    ASSERT_TRUE(result && result->destination) << (result && result->error ? *result->error : "");
    auto pages = mergedPages(*result->destination);
    ASSERT_EQ(4u, pages.size());
    // Compared byte for byte: an equal size alone would not rule out a second encoding.
    EXPECT_EQ(std::string(small.begin(), small.end()), pages[0].raw);
    EXPECT_EQ(static_cast<int64_t>(small.size()), result->combinedImageBytes[0]);
    // The other three still become JPEG pages, but freshly encoded ones, and none may keep four
    // components.
    for (size_t i : {1u, 2u, 3u}) {
        EXPECT_EQ("/DCTDecode", pages[i].filter);
        auto jpeg = inspectJPEG(reinterpret_cast<const uint8_t*>(pages[i].raw.data()), pages[i].raw.size());
        ASSERT_TRUE(jpeg) << i;
        EXPECT_NE(4, jpeg->components) << i;
    }
    EXPECT_NE(std::string(cmykBytes.begin(), cmykBytes.end()), pages[3].raw);
    // 0.24 is 72 / 300, points for each pixel, so 64 pixels give 15.36 points.
    EXPECT_DOUBLE_EQ(64 * 0.24, pages[1].width);
    // Orientation 6 turns the 64 x 48 picture upright as 48 x 64.
    EXPECT_DOUBLE_EQ(48 * 0.24, pages[2].width);
    // The sides are swapped against the stored picture: 11.52 points wide and 15.36 high.
    EXPECT_DOUBLE_EQ(64 * 0.24, pages[2].height);
    EXPECT_NE(std::string(small.begin(), small.end()), pages[2].raw);
}

TEST_F(Merge, ImagesTheMergeCannotTakeFailItNamingTheFile) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // Three different reasons to fail: a width of 100001 pixels, more than one frame, and data
    // that starts like a PNG but breaks off after seven bytes.
    std::vector<Case> cases = {
        {"wide.png", qvtest::png_bytes(qvtest::gradient_rgba(100001, 1), 100001, 1)},
        {"moving.gif", qvtest::animatedGIF()},
        {"broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3}},
    };
    Vanto good = input("good.png", qvtest::png_bytes(qvtest::gradient_rgba(10, 10), 10, 10));
    for (const auto& c : cases) {
        Vanto bad = input(c.name, c.bytes);
        // The good image comes first, so the message has to name the input that failed and not
        // simply the first one.
        auto result = merge({good, bad});
        // A failure is a result with an error and no destination. No result at all is kept for
        // cancellation and an empty list.
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->destination);
        EXPECT_EQ("无法将「" + c.name + "」加入 PDF，请检查文件是否可读取", result->error);
        EXPECT_EQ(ExportQuality::balanced, result->quality);
        EXPECT_FALSE(result->targetEligible);
        // The sources are listed only after a successful merge, so a failed one cannot be taken to
        // have covered them.
        EXPECT_TRUE(result->combinedSources.empty());
    }
    EXPECT_TRUE(qvtest::folderNames(pdfFolder()).empty());
}

TEST_F(Merge, CancellationAndAnEmptyListGiveNoResultAndNoFile) {
    Vanto a = input("a.png", qvtest::png_bytes(qvtest::gradient_rgba(10, 10), 10, 10));
    Vanto b = input("b.png", qvtest::png_bytes(qvtest::gradient_rgba(10, 10), 10, 10));
    EXPECT_FALSE(merge({}));
    // The callback below cancels this token, and the merge has to notice it between the pages. Two
    // inputs are needed: there must be work left when the first report arrives.
    CancellationToken token;
    // Stopped after the first page.
    auto result = mergeImagesIntoPDF(
        {a, b}, std::nullopt, ExportQuality::balanced, defaults(), nullptr,
        [&](const PDFMergeProgress&) { token.cancel(); }, token);
    // Being cancelled is not an error, so no result comes back even though one page had been
    // written.
    EXPECT_FALSE(result);
    EXPECT_TRUE(qvtest::folderNames(pdfFolder()).empty());
}

TEST_F(Merge, AnUnwritableFolderGivesItsText) {
    Vanto a = input("a.png", qvtest::png_bytes(qvtest::gradient_rgba(10, 10), 10, 10));
    std::string root = dir.file("out");
    qvtest::write_file(root, {'x'});  // a file where the folder should be
    // The output folder is given explicitly here, so the merge has to work with this path and not
    // with the folder beside the source.
    auto result = mergeImagesIntoPDF({a}, root, ExportQuality::extreme, defaults(), nullptr, {}, {});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->destination);
    // Only the presence of a text is checked, not its wording.
    EXPECT_TRUE(result->error && !result->error->empty());
    // The quality asked for is carried into a failed result too; a value other than balanced shows
    // that it is not a default.
    EXPECT_EQ(ExportQuality::extreme, result->quality);
}

TEST_F(Merge, ReplaceModeKeepsCopiesOfTheOriginalsItWillReplace) {
    Vanto a = input("a.png", qvtest::png_bytes(qvtest::gradient_rgba(10, 10), 10, 10));
    Vanto b = input("b.jpg", qvtest::jpeg_bytes(photoRGB(16, 16), 16, 16, 3));
    struct Case {
        std::vector<OutputFormat> formats;
        // The path of the one input expected to be copied.
        std::string copied;
    };
    for (const Case& c : {Case{{OutputFormat::png, OutputFormat::pdf}, a.source},
                          Case{{OutputFormat::jpg, OutputFormat::pdf}, b.source}}) {
        // With the first argument true, an input is copied when its own format is among those
        // chosen. Choosing PNG and PDF copies a.png but not b.jpg, and choosing JPG and PDF does
        // the reverse.
        auto result =
            mergeTask(true, {a, b}, c.formats, std::nullopt, ExportQuality::balanced, defaults(), {}, {});
        ASSERT_TRUE(result && result->destination);
        ASSERT_TRUE(result->combinedSnapshots);
        ASSERT_EQ(1u, result->combinedSnapshots->files().size());
        // The copies are keyed by source path, so the key tells which original was kept.
        EXPECT_EQ(c.copied, result->combinedSnapshots->files().begin()->first);
    }
    // The same inputs and formats with the flag off: nothing is copied.
    auto plain = mergeTask(false, {a, b}, {OutputFormat::png, OutputFormat::pdf}, std::nullopt,
                           ExportQuality::balanced, defaults(), {}, {});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->combinedSnapshots);
}
