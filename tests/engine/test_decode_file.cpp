// qv_decode_file: pre-scans, type rules, count rule, limits, orientation and the
// premultiplied round trip, on PNG, JPEG and WebP files made in the tests.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "test_files.h"

using namespace qvtest;

namespace {

// Four flat quadrants (red, green, blue, white), easy to follow through a rotation
// even after lossy coding.
std::vector<uint8_t> quadrants(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            int k = (y >= h / 2) * 2 + (x >= w / 2);
            static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            q[0] = colours[k][0];
            q[1] = colours[k][1];
            q[2] = colours[k][2];
            q[3] = 255;
        }
    return p;
}

// Which quadrant colour a decoded pixel is closest to: 0 red, 1 green, 2 blue, 3 white.
int quadrant_of(const uint8_t* p) {
    if (p[0] > 200 && p[1] > 200 && p[2] > 200) return 3;
    if (p[0] > 200) return 0;
    if (p[1] > 200) return 1;
    return 2;
}

}  // namespace

TEST(DecodeFile, JpegExifOrientationTurnsTheImage) {
    // Stored 64 x 32: red top left, green top right, blue bottom left, white bottom right.
    const auto jpeg = jpeg_bytes(rgb_of(quadrants(64, 32)), 64, 32, 3, 95);
    struct Case {
        int orientation;
        uint32_t w, h;
        int top_left, top_right, bottom_left;  // quadrant found at these corners
    };
    const Case cases[] = {
        {1, 64, 32, 0, 1, 2}, {2, 64, 32, 1, 0, 3}, {3, 64, 32, 3, 2, 1}, {4, 64, 32, 2, 3, 0},
        {5, 32, 64, 0, 2, 1}, {6, 32, 64, 2, 0, 3}, {7, 32, 64, 3, 1, 2}, {8, 32, 64, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        Decoded d;
        decode_bytes(jpeg_with_orientation(jpeg, c.orientation), "public.jpeg", d);
        ASSERT_EQ(d.status, QV_DECODE_OK);
        EXPECT_EQ(d.image.width, c.w);
        EXPECT_EQ(d.image.height, c.h);
        EXPECT_EQ(quadrant_of(d.px(2, 2)), c.top_left);
        EXPECT_EQ(quadrant_of(d.px(c.w - 3, 2)), c.top_right);
        EXPECT_EQ(quadrant_of(d.px(2, c.h - 3)), c.bottom_left);
    }
}

TEST(DecodeFile, PngIsNeverRotated) {
    auto png = png_insert_chunk(png_bytes(quadrants(40, 20), 40, 20), PngChunk{"eXIf", exif_block(6)});
    Decoded d;
    decode_bytes(png, "public.png", d);
    ASSERT_EQ(d.status, QV_DECODE_OK);
    EXPECT_EQ(d.image.width, 40u);
    EXPECT_EQ(d.image.height, 20u);
    EXPECT_EQ(quadrant_of(d.px(0, 0)), 0);
}

TEST(DecodeFile, WebpExifOrientationTurnsTheImage) {
    auto webp = webp_with_chunk(webp_bytes(quadrants(40, 20), 40, 20), "EXIF", exif_block(8));
    Decoded d;
    decode_bytes(webp, "org.webmproject.webp", d);
    ASSERT_EQ(d.status, QV_DECODE_OK);
    EXPECT_EQ(d.image.width, 20u);
    EXPECT_EQ(d.image.height, 40u);
    EXPECT_EQ(quadrant_of(d.px(0, 0)), 1);  // the top right corner comes to the top left
}

TEST(DecodeFile, AnimationsYieldStatus4) {
    const auto still = png_bytes(gradient_rgba(16, 16), 16, 16);
    std::vector<uint8_t> actl = {0, 0, 0, 2, 0, 0, 0, 0};
    Decoded before, after;
    decode_bytes(png_insert_chunk(still, PngChunk{"acTL", actl}), "public.png", before);
    EXPECT_EQ(before.status, QV_DECODE_ANIMATED);
    // An acTL after the first IDAT is no animation control and is not seen.
    decode_bytes(png_insert_chunk(still, PngChunk{"acTL", actl}, true), "public.png", after);
    EXPECT_EQ(after.status, QV_DECODE_OK);

    Decoded webp;
    auto frames = std::vector<std::vector<uint8_t>>{gradient_rgba(16, 16), gradient_rgba(16, 16, true)};
    decode_bytes(animated_webp_bytes(frames, 16, 16), "org.webmproject.webp", webp);
    EXPECT_EQ(webp.status, QV_DECODE_ANIMATED);

    // The extended header's animation flag alone decides, before any decoding.
    std::vector<uint8_t> header = {'R', 'I', 'F', 'F', 100, 0,    0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8',
                                   'X', 10,  0,   0,   0,   0x02, 0, 0, 0,   0,   0,   0,   0,   0,   0};
    Decoded flagged;
    decode_bytes(header, "org.webmproject.webp", flagged);
    EXPECT_EQ(flagged.status, QV_DECODE_ANIMATED);
    // Shorter than the header: left to the decoder, which fails.
    header.resize(29);
    Decoded short_file;
    decode_bytes(header, "org.webmproject.webp", short_file);
    EXPECT_EQ(short_file.status, QV_DECODE_FAILED);
}

TEST(DecodeFile, TypeRules) {
    const auto jpeg = jpeg_bytes(rgb_of(quadrants(8, 8)), 8, 8, 3);
    const auto png = png_bytes(gradient_rgba(8, 8), 8, 8);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* uti;
        QVDecodeStatus status;
    };
    const Case cases[] = {
        {jpeg, "public.png", QV_DECODE_MISMATCH},
        {png, "public.jpeg", QV_DECODE_MISMATCH},
        {png, "org.webmproject.webp", QV_DECODE_MISMATCH},
        {png, "public.heic", QV_DECODE_MISMATCH},
        {{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, "public.png", QV_DECODE_MISMATCH},
        {{}, "public.jpeg", QV_DECODE_MISMATCH},
        {jpeg, "public.jpeg", QV_DECODE_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uti);
        Decoded d;
        decode_bytes(c.bytes, c.uti, d);
        EXPECT_EQ(d.status, c.status);
        if (c.status != QV_DECODE_OK) {
            EXPECT_EQ(d.image.rgba, nullptr);
        }  // untouched
    }
    Decoded missing;
    EXPECT_EQ(qv_decode_file("/nonexistent/file.png", "public.png", &missing.image), QV_DECODE_FAILED);
    EXPECT_EQ(qv_decode_file(nullptr, "public.png", &missing.image), QV_DECODE_FAILED);
    TempDir dir;
    EXPECT_EQ(qv_decode_file(dir.path().c_str(), "public.png", &missing.image), QV_DECODE_FAILED);
    // A FIFO is refused at once, never waited on, whatever type is expected.
    std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* uti : {"public.png", "org.webmproject.webp", "public.jpeg"}) {
        EXPECT_EQ(qv_decode_file(fifo.c_str(), uti, &missing.image), QV_DECODE_FAILED) << uti;
    }
}

TEST(DecodeFile, OutOfMemoryIsStatus1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits and the sanitizer's shadow memory do not mix";
#else
    // Solid images compress to almost nothing but need 64 MB of pixels.
    const uint32_t side = 4096;
    TempDir dir;
    std::vector<std::string> paths = {dir.file("big.png"), dir.file("big.jpg")};
    {
        std::vector<uint8_t> rgba(size_t(side) * side * 4, 200);
        write_file(paths[0], png_bytes(rgba, side, side));
    }
    {
        std::vector<uint8_t> rgb(size_t(side) * side * 3, 200);
        write_file(paths[1], jpeg_bytes(rgb, side, side, 3, 50));
    }
    const char* utis[] = {"public.png", "public.jpeg"};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(utis[i]);
        Decoded whole;
        whole.status = qv_decode_file(paths[i].c_str(), utis[i], &whole.image);
        ASSERT_EQ(whole.status, QV_DECODE_OK);  // fine with memory to spare
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Leave the child 32 MB of address space beyond what it has.
            long pages = 0;
            FILE* statm = std::fopen("/proc/self/statm", "r");
            if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(100);
            std::fclose(statm);
            rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGE_SIZE)) + (32u << 20);
            struct rlimit rl = {limit, limit};
            if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(101);
            QVImage image = {nullptr, 0, 0};
            _exit(qv_decode_file(paths[i].c_str(), utis[i], &image));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the decoder crashed";
        EXPECT_EQ(WEXITSTATUS(status), QV_DECODE_FAILED);
    }
#endif
}

TEST(DecodeFile, LimitsFromTheHeader) {
    // A header and a token of image data: the limits are checked before any pixel is decoded.
    auto header_only = [](uint32_t w, uint32_t h) {
        return png_from_chunks({PngChunk{"IHDR", ihdr_data(w, h)}, PngChunk{"IDAT", {0x78, 0x9c}}});
    };
    Decoded wide, tall, many;
    decode_bytes(header_only(100001, 1), "public.png", wide);
    EXPECT_EQ(wide.status, QV_DECODE_TOO_LARGE);
    decode_bytes(header_only(1, 100001), "public.png", tall);
    EXPECT_EQ(tall.status, QV_DECODE_TOO_LARGE);
    if (physical_memory_bytes() < 96000000000ull) {
        decode_bytes(header_only(100000, 10000), "public.png", many);
        EXPECT_EQ(many.status, QV_DECODE_TOO_LARGE);
    }
    QVImage image = {nullptr, 0, 0};
    auto wide_png = header_only(100001, 1);
    EXPECT_EQ(decode_png_memory(wide_png.data(), wide_png.size(), &image), QV_DECODE_TOO_LARGE);
}

TEST(DecodeFile, SemiTransparentPixelsCarryThePremultipliedRounding) {
    // Straight (c, a) in the file -> what a premultiplied 8-bit drawing step gives back.
    struct Case {
        uint8_t c, a, expected;
    };
    const Case cases[] = {
        {128, 128, 128}, {1, 128, 2}, {255, 1, 255}, {100, 1, 0}, {200, 3, 170}, {77, 255, 77}, {200, 0, 0},
    };
    std::vector<uint8_t> rgba;
    for (const Case& c : cases) rgba.insert(rgba.end(), {c.c, c.c, 9, c.a});
    const uint32_t n = static_cast<uint32_t>(std::size(cases));
    Decoded d;
    decode_bytes(png_bytes(rgba, n, 1), "public.png", d);
    ASSERT_EQ(d.status, QV_DECODE_OK);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.px(i, 0)[0], cases[i].expected);
        EXPECT_EQ(d.px(i, 0)[3], cases[i].a);
    }
    // Fully transparent comes out as 0, 0, 0, 0.
    EXPECT_EQ(d.px(n - 1, 0)[2], 0);
}

TEST(DecodeFile, JpegColourModels) {
    // Gray stays gray.
    std::vector<uint8_t> gray(16 * 8);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8_t(i * 2);
    Decoded g;
    decode_bytes(jpeg_bytes(gray, 16, 8, 1), "public.jpeg", g);
    ASSERT_EQ(g.status, QV_DECODE_OK);
    EXPECT_TRUE(image_is_gray(&g.image));
    EXPECT_FALSE(image_has_alpha(&g.image));

    // Adobe CMYK, stored inverted (255 = no ink), as CMYK and as YCCK.
    // Left half: no ink at all (white); right half: full cyan (0, 255, 255).
    std::vector<uint8_t> cmyk;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (x < 8)
                cmyk.insert(cmyk.end(), {255, 255, 255, 255});
            else
                cmyk.insert(cmyk.end(), {0, 255, 255, 255});
        }
    for (bool ycck : {false, true}) {
        SCOPED_TRACE(ycck);
        Decoded d;
        decode_bytes(jpeg_cmyk_bytes(cmyk, 16, 16, ycck), "public.jpeg", d);
        ASSERT_EQ(d.status, QV_DECODE_OK);
        const uint8_t* white = d.px(2, 8);
        const uint8_t* cyan = d.px(13, 8);
        EXPECT_GE(white[0], 250);
        EXPECT_GE(white[1], 250);
        EXPECT_GE(white[2], 250);
        EXPECT_LE(cyan[0], 5);
        EXPECT_GE(cyan[1], 250);
        EXPECT_GE(cyan[2], 250);
        EXPECT_EQ(cyan[3], 255);
    }
}

TEST(DecodeFile, DecodePngFileIsThePngPath) {
    TempDir dir;
    std::string path = dir.file("a.png");
    write_file(path, png_bytes(gradient_rgba(9, 7, true), 9, 7));
    Decoded d;
    EXPECT_EQ(decode_png_file(path.c_str(), &d.image), QV_DECODE_OK);
    EXPECT_EQ(d.image.width, 9u);
    write_file(path, jpeg_bytes(rgb_of(quadrants(8, 8)), 8, 8, 3));
    Decoded j;
    EXPECT_EQ(decode_png_file(path.c_str(), &j.image), QV_DECODE_MISMATCH);
}
