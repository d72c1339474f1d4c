// `qvtool encode` of PNG photos to lossless PNG: the result is never larger than
// the input, and the thread allowance does not change the bytes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

using qvtest::ProgramRun;

// qvtool with the arguments split at spaces (TempDir paths hold none).
ProgramRun run(const std::string& args) { return qvtest::run_built("qvtool", args); }

// A photo-like picture: smooth light with fine grain.
std::vector<uint8_t> photo_rgba(uint32_t w, uint32_t h) {
    std::mt19937 random(21);
    std::vector<uint8_t> p = qvtest::gradient_rgba(w, h);
    for (size_t i = 0; i < p.size(); ++i) {
        if (i % 4 != 3) p[i] = uint8_t(std::min(255, p[i] + int(random() % 5)));
    }
    return p;
}

// The same picture as a 16-bit linear PNG (libpng adds a gAMA chunk of 1.0).
std::vector<uint8_t> png16_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    std::vector<uint16_t> wide(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) wide[i] = uint16_t(rgba[i] * 257);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, wide.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, wide.data(), 0, nullptr));
    out.resize(size);
    return out;
}

}  // namespace

TEST(QvtoolLosslessPng, NeverLargerThanTheInputAndTheSameOnAnyThreadCount) {
    qvtest::TempDir dir;
    const std::vector<uint8_t> photo = photo_rgba(240, 180);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool must_shrink;
        const char* size;
    } cases[] = {
        {"photo.png", qvtest::png_bytes(photo, 240, 180), true, "width=240 height=180"},
        {"deep.png", png16_bytes(photo, 240, 180), false, "width=240 height=180"},
        // Written the way the engine writes: nothing may beat it, and then there
        // is no output at all rather than a larger one.
        {"tight.png", qvtest::incompressible_png(200, 150, 4), false, "width=200 height=150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file(c.name);
        qvtest::write_file(input, c.bytes);
        std::vector<uint8_t> previous;
        for (const char* threads : {"1", "3"}) {
            const std::string out = dir.file(std::string(threads) + c.name);
            const ProgramRun r = run("encode " + input + " png png lossless " + out + " --threads " + threads);
            if (r.status != 0) {
                EXPECT_FALSE(c.must_shrink);
                EXPECT_EQ(1, r.status);
                EXPECT_FALSE(std::filesystem::exists(out));
                continue;
            }
            const std::vector<uint8_t> written = qvtest::read_file(out);
            EXPECT_EQ("bytes=" + std::to_string(written.size()) + "\n", r.out);
            EXPECT_LE(written.size(), c.bytes.size());
            if (c.must_shrink) EXPECT_LT(written.size(), c.bytes.size());
            const ProgramRun info = run("info " + out + " png");
            EXPECT_EQ(0u, info.out.rfind(std::string("status=0 ") + c.size, 0)) << info.out;
            if (!previous.empty()) EXPECT_EQ(previous, written);
            previous = written;
        }
    }
}
