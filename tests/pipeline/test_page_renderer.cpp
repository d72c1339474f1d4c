#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "PDFPageRenderer.h"
#include "pdf_fixtures.h"
#include "test_files.h"

using quorvane::PDFPageRenderer;
using quorvane::RGBABitmap;

namespace {

const uint8_t* pixel(const RGBABitmap& b, int x, int y) {
    return &b.pixels[(static_cast<size_t>(y) * b.width + x) * 4];
}

// A 200 x 100 point page with a red square at (10,10)-(60,60) in PDF space
// (origin at the lower left).
qvtest::PdfPageSpec redSquarePage(int rotate = 0) {
    qvtest::PdfPageSpec p;
    p.width = 200;
    p.height = 100;
    p.rotate = rotate;
    p.content = "1 0 0 rg 10 10 50 50 re f";
    return p;
}

}  // namespace

TEST(PageRenderer, DrawsThePageFlattenedOnWhite) {
    qvtest::TempDir dir;
    std::string path = dir.file("a.pdf");
    qvtest::write_pdf(path, {redSquarePage()});
    auto renderer = PDFPageRenderer::open(path);
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(1, renderer->pageCount());
    auto bitmap = quorvane::makeRGBABitmapContext(400, 200);
    ASSERT_NE(nullptr, bitmap);
    ASSERT_TRUE(quorvane::drawPDFPage(renderer.get(), 0, *bitmap));
    // The square spans x 20..120 and, rows from the top, y 80..180 at 2x.
    const uint8_t* red = pixel(*bitmap, 60, 150);
    EXPECT_EQ(255, red[0]);
    EXPECT_EQ(0, red[1]);
    EXPECT_EQ(0, red[2]);
    EXPECT_EQ(255, red[3]);
    const uint8_t* white = pixel(*bitmap, 300, 50);
    EXPECT_EQ(255, white[0]);
    EXPECT_EQ(255, white[1]);
    EXPECT_EQ(255, white[2]);
    EXPECT_EQ(255, white[3]);
}

TEST(PageRenderer, RotatedPageRendersAsDisplayed) {
    qvtest::TempDir dir;
    std::string path = dir.file("r.pdf");
    qvtest::write_pdf(path, {redSquarePage(90)});
    auto renderer = PDFPageRenderer::open(path);
    ASSERT_NE(nullptr, renderer);
    // Displayed rotated by 90 degrees clockwise the page is 100 x 200; the square,
    // at the lower left before, is now at the upper left.
    auto bitmap = quorvane::makeRGBABitmapContext(100, 200);
    ASSERT_TRUE(renderer->render(0, *bitmap));
    EXPECT_EQ(0, pixel(*bitmap, 30, 30)[1]);     // red
    EXPECT_EQ(255, pixel(*bitmap, 80, 180)[1]);  // white
}

TEST(PageRenderer, RefusesWhatItCannotDraw) {
    qvtest::TempDir dir;
    std::string locked = dir.file("locked.pdf");
    qvtest::write_pdf(locked, {redSquarePage()}, "secret");
    EXPECT_EQ(nullptr, PDFPageRenderer::open(locked));

    std::string garbage = dir.file("garbage.pdf");
    qvtest::write_file(garbage, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x'});
    EXPECT_EQ(nullptr, PDFPageRenderer::open(garbage));
    EXPECT_EQ(nullptr, PDFPageRenderer::open(dir.file("missing.pdf")));

    std::string good = dir.file("good.pdf");
    qvtest::write_pdf(good, {redSquarePage()});
    auto renderer = PDFPageRenderer::open(good);
    ASSERT_NE(nullptr, renderer);
    auto bitmap = quorvane::makeRGBABitmapContext(40, 20);
    // A page beyond the end fails and leaves the bitmap untouched.
    EXPECT_FALSE(renderer->render(1, *bitmap));
    EXPECT_FALSE(renderer->render(-1, *bitmap));
    EXPECT_EQ(0, pixel(*bitmap, 0, 0)[3]);
    // A bitmap without memory is refused.
    RGBABitmap empty;
    EXPECT_FALSE(renderer->render(0, empty));
    EXPECT_FALSE(quorvane::drawPDFPage(nullptr, 0, *bitmap));
    EXPECT_EQ(nullptr, quorvane::makeRGBABitmapContext(0, 10));
}

TEST(PageRenderer, RenderersOnTwoThreadsTakeTurns) {
    qvtest::TempDir dir;
    std::string path = dir.file("a.pdf");
    qvtest::write_pdf(path, {redSquarePage(), redSquarePage()});
    std::atomic<int> ok{0};
    auto work = [&] {
        auto renderer = PDFPageRenderer::open(path);
        if (!renderer) return;
        for (int i = 0; i < 10; ++i) {
            auto bitmap = quorvane::makeRGBABitmapContext(200, 100);
            if (renderer->render(i % 2, *bitmap) && pixel(*bitmap, 30, 75)[1] == 0) ++ok;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(20, ok.load());
}

TEST(PageRenderer, PageSizeIsTheDisplayedCropBox) {
    qvtest::TempDir dir;
    std::string path = dir.file("sizes.pdf");
    qvtest::PdfPageSpec cropped;
    cropped.cropBox = {100, 100, 400, 300};
    qvtest::PdfPageSpec croppedTurned = cropped;
    croppedTurned.rotate = 270;
    qvtest::PdfPageSpec turned180;
    turned180.rotate = 180;
    qvtest::write_pdf(path, {qvtest::PdfPageSpec{}, redSquarePage(90), cropped, croppedTurned, turned180});
    auto renderer = PDFPageRenderer::open(path);
    ASSERT_NE(nullptr, renderer);
    const struct {
        int page;
        double width, height;
    } cases[] = {{0, 612, 792}, {1, 100, 200}, {2, 300, 200}, {3, 200, 300}, {4, 612, 792}};
    for (const auto& c : cases) {
        auto size = renderer->pageSize(c.page);
        ASSERT_TRUE(size.has_value()) << c.page;
        EXPECT_DOUBLE_EQ(c.width, size->width) << c.page;
        EXPECT_DOUBLE_EQ(c.height, size->height) << c.page;
    }
    EXPECT_FALSE(renderer->pageSize(5).has_value());
    EXPECT_FALSE(renderer->pageSize(-1).has_value());
}

TEST(PageRenderer, OpensOnlyRegularFiles) {
    qvtest::TempDir dir;
    // A FIFO under a PDF name has no writer: opening it for reading the ordinary
    // way would wait for ever, holding the renderer lock.
    std::string fifo = dir.file("x.pdf");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(nullptr, PDFPageRenderer::open(fifo));
    EXPECT_EQ(nullptr, PDFPageRenderer::open(dir.path()));
    // The lock is free afterwards.
    EXPECT_TRUE(PDFPageRenderer::lock().try_lock());
    PDFPageRenderer::lock().unlock();

    // A symbolic link to a regular file is followed.
    std::string real = dir.file("real.pdf");
    qvtest::write_pdf(real, {redSquarePage()});
    std::string link = dir.file("link.pdf");
    ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));
    EXPECT_NE(nullptr, PDFPageRenderer::open(link));
}
