// preview-render, the developer program: files loaded as the previews load them,
// and the comparison canvas rendered offscreen at a device pixel ratio.
#include <QImage>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "pdf_fixtures.h"
#include "run_program.h"
#include "test_files.h"

using qvtest::run_built;

namespace {

std::vector<uint8_t> solidRGBA(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> p;
    for (uint32_t i = 0; i < w * h; ++i) p.insert(p.end(), {r, g, b, 255});
    return p;
}

QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xff000000u;
}

}  // namespace

TEST(PreviewRender, TheSplitFallsOnTheDividersDeviceColumn) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("red.png"), qvtest::png_bytes(solidRGBA(400, 300, 255, 0, 0), 400, 300));
    qvtest::write_file(dir.file("blue.png"), qvtest::png_bytes(solidRGBA(400, 300, 0, 0, 255), 400, 300));
    const auto run = run_built("preview-render",
                               "--canvas " + dir.file("red.png") + " --compressed " + dir.file("blue.png") +
                                   " --size 400x300 --dpr 2 --divider 0.25 " + dir.file("out.png"));
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("800 600\n", run.out);
    const QImage out(QString::fromStdString(dir.file("out.png")));
    ASSERT_EQ(QSize(800, 600), out.size());
    // The divider at 100 points is the boundary before device column 200: the white
    // line covers the two device columns either side of it (199, 200), its halo two
    // more on each side, darkening the image it lies on: red up to the boundary, blue
    // from it.
    for (int y : {40, 500, 599}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(qRgb(255, 0, 0), at(out, 0, y));
        EXPECT_EQ(qRgb(255, 0, 0), at(out, 196, y));
        for (int x : {197, 198}) EXPECT_EQ(qRgb(89, 0, 0), at(out, x, y)) << x;
        for (int x : {199, 200}) EXPECT_EQ(qRgb(255, 255, 255), at(out, x, y)) << x;
        for (int x : {201, 202}) EXPECT_EQ(qRgb(0, 0, 89), at(out, x, y)) << x;
        EXPECT_EQ(qRgb(0, 0, 255), at(out, 203, y));
        EXPECT_EQ(qRgb(0, 0, 255), at(out, 799, y));
    }
}

TEST(PreviewRender, OneToOneIsOneImagePixelOnOneDevicePixel) {
    // A 64 x 64 one-pixel checkerboard at scale 1 and ratio 2 covers 64 x 64 device
    // pixels, centred in the 400 x 400 device pixels of a 200 x 200 point canvas:
    // from device pixel 168, exactly alternating, with no blending at all.
    qvtest::TempDir dir;
    std::vector<uint8_t> checker;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            checker.insert(checker.end(), {v, v, v, 255});
        }
    qvtest::write_file(dir.file("checker.png"), qvtest::png_bytes(checker, 64, 64));
    const auto run =
        run_built("preview-render", "--canvas " + dir.file("checker.png") +
                                        " --size 200x200 --dpr 2 --zoom 1 " + dir.file("out.png"));
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("400 400\n", run.out);
    const QImage out(QString::fromStdString(dir.file("out.png")));
    ASSERT_EQ(QSize(400, 400), out.size());
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb expected = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            wrong += at(out, 168 + x, 168 + y) != expected;
        }
    EXPECT_EQ(0, wrong);
    // Around it the backdrop, no image pixel.
    const QRgb backdrop = at(out, 0, 0);
    EXPECT_EQ(backdrop, at(out, 167, 200));
    EXPECT_EQ(backdrop, at(out, 232, 200));
    EXPECT_EQ(backdrop, at(out, 200, 167));
    EXPECT_EQ(backdrop, at(out, 200, 232));
}

TEST(PreviewRender, LoadsFilesAsThePreviewsDo) {
    qvtest::TempDir dir;
    // Orientation 6: a 60 x 40 JPEG whose left half is red comes back 40 x 60, red on top.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            rgb.insert(rgb.end(), {uint8_t(x < 30 ? 255 : 0), 0, uint8_t(x < 30 ? 0 : 255)});
    qvtest::write_file(dir.file("six.jpg"),
                       qvtest::jpeg_with_orientation(qvtest::jpeg_bytes(rgb, 60, 40, 3, 95), 6));
    auto run =
        run_built("preview-render", "--load " + dir.file("six.jpg") + " --full " + dir.file("six.png"));
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("40 60\n", run.out);
    const QImage upright(QString::fromStdString(dir.file("six.png")));
    EXPECT_GT(qRed(upright.pixel(20, 10)), 200);
    EXPECT_GT(qBlue(upright.pixel(20, 50)), 200);

    // HEIC, AVIF, PSD and CMYK JPEG load, at full size and as thumbnails.
    std::vector<uint8_t> cmyk;
    for (int i = 0; i < 32 * 24; ++i) cmyk.insert(cmyk.end(), {uint8_t(i % 256), 128, 30, 0});
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"a.psd", qvtest::psd_bytes(qvtest::gradient_rgba(32, 24), 32, 24, false)},
        {"b.jpg", qvtest::jpeg_cmyk_bytes(cmyk, 32, 24, false)},
        {"c.heic", qvtest::heif_bytes(qvtest::gradient_rgba(32, 24), 32, 24, false)},
        {"d.avif", qvtest::heif_bytes(qvtest::gradient_rgba(32, 24), 32, 24, true)},
    };
    bool encoders = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) {
            encoders = false;
            continue;
        }
        qvtest::write_file(dir.file(c.name), c.bytes);
        run = run_built("preview-render", "--load " + dir.file(c.name) + " " + dir.file(c.name + ".png"));
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("32 24\n", run.out);
        run = run_built("preview-render",
                        "--load " + dir.file(c.name) + " --max 16 " + dir.file(c.name + ".t.png"));
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("16 12\n", run.out);
    }

    // A PDF page at its pixel size; in print mode at 300 dots per inch.
    qvtest::write_pdf(dir.file("doc.pdf"), {qvtest::PdfPageSpec{}});
    run = run_built("preview-render", "--load " + dir.file("doc.pdf") + " --page 0 " + dir.file("p.png"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("1224 1584\n", run.out);
    run = run_built("preview-render",
                    "--load " + dir.file("doc.pdf") + " --max 4096 --print " + dir.file("p.png"));
    EXPECT_EQ("2550 3300\n", run.out);
    if (!encoders) GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
}

TEST(PreviewRender, FilesThatGiveNothingFailAtOnce) {
    qvtest::TempDir dir;
    qvtest::write_pdf(dir.file("locked.pdf"), {qvtest::PdfPageSpec{}}, "secret");
    qvtest::write_pdf(dir.file("one.pdf"), {qvtest::PdfPageSpec{}});
    ASSERT_EQ(0, ::mkfifo(dir.file("x.pdf").c_str(), 0600));
    for (const std::string& args :
         {"--load " + dir.file("locked.pdf"), "--load " + dir.file("one.pdf") + " --page 1",
          "--load " + dir.file("x.pdf"), "--load " + dir.file("missing.png"),
          "--canvas " + dir.file("x.pdf")}) {
        SCOPED_TRACE(args);
        const auto run = run_built("preview-render", args + " " + dir.file("out.png"));
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(std::string::npos, run.err.find("no image"));
    }
    struct stat st;
    EXPECT_NE(0, ::stat(dir.file("out.png").c_str(), &st));
    // Usage errors.
    for (const std::string& args : {"", "--load", "--load a.png", "--canvas a.png --dpr 0 out.png",
                                    "--load a.png --max -3 out.png", "--load a.png --bogus out.png"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(2, run_built("preview-render", args).status);
    }
}

TEST(PreviewRender, AHugeDeclaredSizeIsRefusedWithoutTheMemory) {
    // 60000 x 60000 RGBA would be 14.4 GB; the program refuses before allocating.
    qvtest::TempDir dir;
    auto chunks = qvtest::png_chunks(qvtest::png_bytes(qvtest::gradient_rgba(4, 4), 4, 4));
    chunks.front().data = qvtest::ihdr_data(60000, 60000);
    qvtest::write_file(dir.file("huge.png"), qvtest::png_from_chunks(chunks));
    for (const char* mode : {" --full ", " --max 256 "}) {
        SCOPED_TRACE(mode);
        const auto run =
            run_built("preview-render", "--load " + dir.file("huge.png") + mode + dir.file("out.png"));
        EXPECT_EQ(1, run.status);
    }
    struct rusage usage {};
    ASSERT_EQ(0, ::getrusage(RUSAGE_CHILDREN, &usage));
    // ru_maxrss is in kilobytes: the largest child stayed under 200 MB.
    EXPECT_LT(usage.ru_maxrss, 200 * 1024);
}
