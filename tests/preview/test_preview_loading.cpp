// Preview image loading: the page pixel size, the memory share of a sheet, pages
// through Qt PDF, images through the image source exactly as compression decodes
// them, and the background load.
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "LoadPreviewImage.h"
#include "PDFPageRenderer.h"
#include "PreviewImageLimits.h"
#include "PreviewImageRequest.h"
#include "PreviewPageSize.h"
#include "kit_test_support.h"
#include "pdf_fixtures.h"
#include "qv_engine.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// The pixel (x, y) of a premultiplied ARGB32 image as straight RGBA bytes.
std::array<int, 4> rgbaAt(const QImage& image, int x, int y) {
    const QColor c = QColor::fromRgba(image.pixel(x, y));
    return {c.red(), c.green(), c.blue(), c.alpha()};
}

// The whole image as straight RGBA bytes, rows from the top.
std::vector<uint8_t> rgbaBytes(const QImage& image) {
    QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> out;
    for (int y = 0; y < straight.height(); ++y) {
        const uint8_t* row = straight.constScanLine(y);
        out.insert(out.end(), row, row + straight.width() * 4);
    }
    return out;
}

// What compression decodes from the file: qv_decode_file's pixels.
std::vector<uint8_t> engineDecode(const std::string& path, const char* type, uint32_t* w, uint32_t* h) {
    QVImage image{};
    if (qv_decode_file(path.c_str(), type, &image) != QV_DECODE_OK) return {};
    std::vector<uint8_t> out(image.rgba, image.rgba + size_t(image.width) * image.height * 4);
    *w = image.width;
    *h = image.height;
    qv_free(image.rgba);
    return out;
}

// An opaque picture whose left half is red and right half blue, with a green
// top-left pixel: its orientation is easy to read back.
std::vector<uint8_t> markedRGBA(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (x == 0 && y == 0)
                p.insert(p.end(), {0, 255, 0, 255});
            else if (x < w / 2)
                p.insert(p.end(), {255, 0, 0, 255});
            else
                p.insert(p.end(), {0, 0, 255, 255});
        }
    return p;
}

}  // namespace

TEST(PreviewPageSize, WorkedValuesAndEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double w, h;
        int rotation, max;
        bool full, print;
        std::optional<PreviewPageSize> expected;
    } cases[] = {
        {612, 792, 0, 0, true, false, PreviewPageSize{1224, 1584}},
        {612, 792, 0, 0, true, true, PreviewPageSize{2550, 3300}},
        {612, 792, 90, 0, true, false, PreviewPageSize{1584, 1224}},
        {612, 792, 270, 0, true, false, PreviewPageSize{1584, 1224}},
        {612, 792, 180, 0, true, false, PreviewPageSize{1224, 1584}},
        {595.28, 841.89, 0, 0, true, true, PreviewPageSize{2480, 3508}},
        {3000, 2000, 0, 0, true, false, PreviewPageSize{4096, 2731}},
        {612, 792, 0, 256, false, false, PreviewPageSize{198, 256}},
        // No target: scale 0 and a 1 x 1 bitmap.
        {612, 792, 0, 0, false, false, PreviewPageSize{1, 1}},
        {612, 792, 0, -5, false, false, PreviewPageSize{1, 1}},
        // Print mode rounds halves away from zero: 1.5 * 3 = 4.5 -> 5; 2.5 * 3 = 7.5 -> 8.
        {1.5, 2.5, 0, 8, false, true, PreviewPageSize{5, 8}},
        // Outside print mode any fraction rounds up (61 * 0.3 = 18.3 -> 19), but the
        // longer side stays at its target although 100 * (30 / 100) is 30.000000000000004.
        {100, 61, 0, 30, false, false, PreviewPageSize{30, 19}},
        // A fractional longer side never rounds past the target.
        {2048.5, 1000, 0, 0, true, false, PreviewPageSize{4096, 2000}},
        {0, 792, 0, 0, true, false, std::nullopt},
        {612, 0, 0, 0, true, false, std::nullopt},
        {-612, 792, 0, 0, true, false, std::nullopt},
        {nan, 792, 0, 0, true, false, std::nullopt},
        {inf, 792, 0, 0, true, false, std::nullopt},
        // Extreme boxes stay within their target without overflowing.
        {1e300, 1, 0, 0, true, false, PreviewPageSize{4096, 1}},
        {1e10, 1e10, 0, std::numeric_limits<int>::max(), false, false,
         PreviewPageSize{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " rot " << c.rotation << " max " << c.max
                                        << " full " << c.full << " print " << c.print);
        const auto got = previewPagePixelSize(c.w, c.h, c.rotation, c.max, c.full, c.print);
        ASSERT_EQ(c.expected.has_value(), got.has_value());
        if (got) {
            EXPECT_EQ(c.expected->width, got->width);
            EXPECT_EQ(c.expected->height, got->height);
        }
    }
}

TEST(PreviewImageLimits, ASheetHoldsTwoImagesWithinTheBudget) {
    const uint64_t gib = 1ull << 30;
    // A 16 GiB machine has a 4 GiB budget: each image of a sheet may take 2 GiB at
    // 8 bytes a pixel, 268,435,456 pixels.
    const uint64_t budget = 4 * gib;
    EXPECT_FALSE(previewImageFitsMemory(30000, 30000, budget));
    EXPECT_TRUE(previewImageFitsMemory(16384, 16384, budget));
    EXPECT_FALSE(previewImageFitsMemory(16384, 16385, budget));
    EXPECT_TRUE(previewImageFitsMemory(6000, 4000, budget));
    EXPECT_FALSE(previewImageFitsMemory(0, 10, budget));
    EXPECT_FALSE(previewImageFitsMemory(10, -1, budget));
    EXPECT_FALSE(previewImageFitsMemory(1, 1, 15));
    EXPECT_TRUE(previewImageFitsMemory(1, 1, 16));
    // Sides whose product overflows 64 bits are refused, not wrapped.
    EXPECT_FALSE(previewImageFitsMemory(int64_t(1) << 40, int64_t(1) << 40, ~uint64_t(0)));
    // The machine's own check adds the engine's image limits.
    EXPECT_FALSE(previewImageFits(60000, 60000));
    EXPECT_FALSE(previewImageFits(100001, 1));
    EXPECT_TRUE(previewImageFits(4000, 3000));
}

TEST(LoadPreviewImage, PagesAreDrawnAtTheirPixelSize) {
    qvtest::TempDir dir;
    qvtest::PdfPageSpec letter;  // 612 x 792, a red square at the lower left
    letter.content = "1 0 0 rg 0 0 100 100 re f";
    qvtest::PdfPageSpec turned = letter;
    turned.rotate = 90;
    const std::string pdf = dir.file("doc.pdf");
    qvtest::write_pdf(pdf, {letter, turned});
    const struct {
        int page, max;
        bool full, print;
        int w, h;
    } cases[] = {
        {0, 0, true, false, 1224, 1584},  {0, 0, true, true, 2550, 3300}, {1, 0, true, false, 1584, 1224},
        {0, 256, false, false, 198, 256}, {0, 0, false, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " max " << c.max);
        const QImage image = loadPreviewImage(pdf, c.max, c.full, c.page, c.print);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(QImage::Format_ARGB32_Premultiplied, image.format());
        EXPECT_EQ(c.w, image.width());
        EXPECT_EQ(c.h, image.height());
    }
    // At 2x the square covers 200 x 200 pixels at the lower left, on white.
    const QImage page = loadPreviewImage(pdf, 0, true, 0, false);
    EXPECT_EQ((std::array<int, 4>{255, 0, 0, 255}), rgbaAt(page, 100, 1584 - 100));
    EXPECT_EQ((std::array<int, 4>{255, 255, 255, 255}), rgbaAt(page, 600, 300));
    // Turned by 90 degrees clockwise the lower left corner is at the upper left.
    const QImage side = loadPreviewImage(pdf, 0, true, 1, false);
    EXPECT_EQ((std::array<int, 4>{255, 0, 0, 255}), rgbaAt(side, 100, 100));

    // An AI file is rendered exactly like a PDF page.
    const std::string ai = dir.file("art.ai");
    qvtest::write_pdf(ai, {letter});
    const QImage art = loadPreviewImage(ai, 0, true, 0, false);
    ASSERT_FALSE(art.isNull());
    EXPECT_EQ(rgbaBytes(page), rgbaBytes(art));
}

TEST(LoadPreviewImage, ACroppedPageIsNotStretched) {
    // The crop box is 300 x 200 points of a letter page; the renderer draws the
    // crop box, so the raster has its aspect and a square stays square.
    qvtest::TempDir dir;
    qvtest::PdfPageSpec page;
    page.cropBox = {100, 100, 400, 300};
    page.content = "0 0 1 rg 150 150 50 50 re f";
    const std::string pdf = dir.file("crop.pdf");
    qvtest::write_pdf(pdf, {page});
    const QImage image = loadPreviewImage(pdf, 0, true, 0, false);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(600, image.width());
    EXPECT_EQ(400, image.height());
    // The square spans x 100..200 and, from the top, y 200..300 at 2x.
    int blueColumns = 0, blueRows = 0;
    for (int x = 0; x < image.width(); ++x)
        blueColumns += rgbaAt(image, x, 250)[2] == 255 && rgbaAt(image, x, 250)[0] == 0;
    for (int y = 0; y < image.height(); ++y)
        blueRows += rgbaAt(image, 150, y)[2] == 255 && rgbaAt(image, 150, y)[0] == 0;
    EXPECT_NEAR(100, blueColumns, 1);
    EXPECT_NEAR(100, blueRows, 1);
}

TEST(LoadPreviewImage, DocumentsThatGiveNothing) {
    qvtest::TempDir dir;
    const std::string locked = dir.file("locked.pdf");
    qvtest::write_pdf(locked, {qvtest::PdfPageSpec{}}, "secret");
    EXPECT_TRUE(loadPreviewImage(locked, 0, true, 0, false).isNull());

    const std::string two = dir.file("two.pdf");
    qvtest::write_pdf(two, {qvtest::PdfPageSpec{}, qvtest::PdfPageSpec{}});
    EXPECT_FALSE(loadPreviewImage(two, 0, true, 1, false).isNull());
    EXPECT_TRUE(loadPreviewImage(two, 0, true, 2, false).isNull());
    EXPECT_TRUE(loadPreviewImage(two, 0, true, -1, false).isNull());

    const std::string damaged = dir.file("damaged.pdf");
    qvtest::write_file(damaged, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
    EXPECT_TRUE(loadPreviewImage(damaged, 0, true, 0, false).isNull());
    EXPECT_TRUE(loadPreviewImage(dir.file("missing.pdf"), 0, true, 0, false).isNull());

    // A FIFO named like a PDF is refused without waiting for a writer, and the
    // renderer's lock is free afterwards.
    const std::string fifo = dir.file("x.pdf");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_TRUE(loadPreviewImage(fifo, 0, true, 0, false).isNull());
    ASSERT_TRUE(PDFPageRenderer::lock().try_lock());
    PDFPageRenderer::lock().unlock();
}

TEST(LoadPreviewImage, ImagesDecodeExactlyAsCompressionDoes) {
    // Every kind through the preview gives the very pixels qv_decode_file gives
    // compression: colour conversion, CMYK, HEIF transforms and orientation alike.
    qvtest::TempDir dir;
    const auto marked = markedRGBA(6, 4);
    std::vector<uint8_t> cmyk;
    for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {uint8_t(i), 200, 40, uint8_t(255 - i)});
    struct Case {
        std::string name;
        const char* type;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"a.png", "public.png", qvtest::png_bytes(marked, 6, 4)},
        {"b.jpg", "public.jpeg",
         qvtest::jpeg_with_orientation(qvtest::jpeg_bytes(qvtest::rgb_of(marked), 6, 4, 3, 95), 6)},
        {"c.jpg", "public.jpeg",
         qvtest::jpeg_with_icc(qvtest::jpeg_cmyk_bytes(cmyk, 16, 16, false), qvtest::neutral_cmyk_profile())},
        {"d.jpg", "public.jpeg", qvtest::jpeg_cmyk_bytes(cmyk, 16, 16, true)},
        {"e.psd", "com.adobe.photoshop-image", qvtest::psd_bytes(marked, 6, 4, false)},
        {"f.tif", "public.tiff", qvtest::tiff_bytes({qvtest::TiffPage{marked, 6, 4, false, false, 8, {}}})},
        {"g.png", "public.png",
         qvtest::png_insert_chunk(qvtest::png_bytes(marked, 6, 4),
                                  qvtest::iccp_chunk(qvtest::display_p3_profile()))},
        {"h.bmp", "com.microsoft.bmp", qvtest::bmp_bytes(marked, 6, 4)},
        {"i.webp", "org.webmproject.webp", qvtest::webp_bytes(marked, 6, 4)},
    };
    const auto heic = qvtest::heif_bytes(qvtest::gradient_rgba(32, 24), 32, 24, false, {}, 6);
    const auto avif =
        qvtest::heif_bytes(qvtest::gradient_rgba(32, 24), 32, 24, true, qvtest::display_p3_profile());
    if (!heic.empty()) cases.push_back({"j.heic", "public.heic", heic});
    if (!avif.empty()) cases.push_back({"k.avif", "public.avif", avif});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        qvtest::write_file(path, c.bytes);
        uint32_t w = 0, h = 0;
        const auto expected = engineDecode(path, c.type, &w, &h);
        ASSERT_FALSE(expected.empty());
        const QImage image = loadPreviewImage(path, 0, true, 0, false);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(int(w), image.width());
        EXPECT_EQ(int(h), image.height());
        EXPECT_EQ(expected, rgbaBytes(image));
    }
    if (heic.empty() || avif.empty()) GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
}

TEST(LoadPreviewImage, OrientationAndThumbnails) {
    qvtest::TempDir dir;
    const auto marked = markedRGBA(60, 40);
    const auto jpeg = qvtest::jpeg_bytes(qvtest::rgb_of(marked), 60, 40, 3, 95);
    const std::string six = dir.file("six.jpg");
    qvtest::write_file(six, qvtest::jpeg_with_orientation(jpeg, 6));
    const std::string one = dir.file("one.jpg");
    qvtest::write_file(one, qvtest::jpeg_with_orientation(jpeg, 1));
    const std::string plain = dir.file("plain.jpg");
    qvtest::write_file(plain, jpeg);

    // Orientation 6 turns the picture a quarter clockwise: full size, upright, the
    // red left half on top.
    const QImage upright = loadPreviewImage(six, 0, true, 0, false);
    ASSERT_FALSE(upright.isNull());
    EXPECT_EQ(40, upright.width());
    EXPECT_EQ(60, upright.height());
    EXPECT_GT(rgbaAt(upright, 20, 10)[0], 200);
    EXPECT_GT(rgbaAt(upright, 20, 50)[2], 200);
    // Orientation 1 and none come back as stored.
    for (const auto& path : {one, plain}) {
        const QImage stored = loadPreviewImage(path, 0, true, 0, false);
        EXPECT_EQ(60, stored.width());
        EXPECT_EQ(40, stored.height());
        EXPECT_GT(rgbaAt(stored, 10, 20)[0], 200);
    }

    // Thumbnails are upright too and no larger than the bound on their longer side.
    const QImage thumb = loadPreviewImage(six, 30, false, 0, false);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(20, thumb.width());
    EXPECT_EQ(30, thumb.height());
    EXPECT_GT(rgbaAt(thumb, 10, 5)[0], 200);
    // A bound larger than the image does not enlarge it; no bound is full size.
    EXPECT_EQ(QSize(60, 40), loadPreviewImage(plain, 500, false, 0, false).size());
    EXPECT_EQ(QSize(60, 40), loadPreviewImage(plain, 0, false, 0, false).size());

    // A PNG is never turned (compression encodes its pixels as stored), whatever
    // its eXIf chunk says.
    const auto exif = qvtest::exif_block(6);
    const std::string png = dir.file("turned.png");
    qvtest::write_file(png, qvtest::png_insert_chunk(qvtest::png_bytes(marked, 60, 40), {"eXIf", exif}));
    EXPECT_EQ(QSize(60, 40), loadPreviewImage(png, 0, true, 0, false).size());

    // The extension does not choose the decoder: an unknown one goes to the image source.
    const std::string unknown = dir.file("picture.data");
    qvtest::write_file(unknown, jpeg);
    EXPECT_EQ(QSize(60, 40), loadPreviewImage(unknown, 0, true, 0, false).size());
}

TEST(LoadPreviewImage, ImagesThatGiveNothing) {
    qvtest::TempDir dir;
    // A PNG declaring 60000 x 60000 is refused before anything is allocated for it.
    auto chunks = qvtest::png_chunks(qvtest::png_bytes(qvtest::gradient_rgba(4, 4), 4, 4));
    chunks.front().data = qvtest::ihdr_data(60000, 60000);
    const std::string huge = dir.file("huge.png");
    qvtest::write_file(huge, qvtest::png_from_chunks(chunks));
    EXPECT_TRUE(loadPreviewImage(huge, 0, true, 0, false).isNull());
    EXPECT_TRUE(loadPreviewImage(huge, 256, false, 0, false).isNull());

    const std::string fifo = dir.file("x.png");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_TRUE(loadPreviewImage(fifo, 0, true, 0, false).isNull());

    const std::string text = dir.file("notes.png");
    qvtest::write_file(text, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_TRUE(loadPreviewImage(text, 0, true, 0, false).isNull());
    // A PDF's contents under an image name hold no image.
    const std::string pdfInside = dir.file("page.png");
    qvtest::write_pdf(pdfInside, {qvtest::PdfPageSpec{}});
    EXPECT_TRUE(loadPreviewImage(pdfInside, 0, true, 0, false).isNull());
    EXPECT_TRUE(loadPreviewImage(dir.file("missing.png"), 0, true, 0, false).isNull());
    EXPECT_TRUE(loadPreviewImage(dir.path(), 0, true, 0, false).isNull());
}

TEST(PreviewImageRequest, LoadsOffTheMainThreadAndAnswersOnIt) {
    qvtest::TempDir dir;
    const std::string path = dir.file("a.png");
    qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(8, 6), 8, 6));
    const PreviewImageRequest request{path, 0, true, 0, false};
    EXPECT_EQ(QSize(8, 6), request.load().size());

    QObject receiver;
    bool answered = false;
    QThread* answeredOn = nullptr;
    QSize size;
    loadPreviewImageInBackground(request, &receiver, [&](const QImage& image) {
        answered = true;
        answeredOn = QThread::currentThread();
        size = image.size();
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return answered; }, 30000));
    EXPECT_EQ(QCoreApplication::instance()->thread(), answeredOn);
    EXPECT_EQ(QSize(8, 6), size);

    // A receiver gone before the answer: the image is dropped.
    std::atomic<bool> called{false};
    auto gone = std::make_unique<QObject>();
    bool delivered = false;
    QObject witness;
    loadPreviewImageInBackground(request, gone.get(), [&](const QImage&) { called = true; });
    gone.reset();
    // A second request queued after the first tells when the first has been answered.
    loadPreviewImageInBackground(
        request, &witness, [&](const QImage&) { delivered = true; }, PreviewImageRequest::Priority::utility);
    ASSERT_TRUE(qvtest::waitUntil([&] { return delivered; }, 30000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called.load());
}
