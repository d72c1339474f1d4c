// `qvtool encode` to WebP at every quality, run as a program on a photo, a
// screenshot-like window with transparent surroundings and a soft shadow, and a
// gray scan of a text page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "screenshot_fixture.h"
#include "run_program.h"
#include "test_files.h"

namespace {

using qvtest::ProgramRun;

// qvtool with the arguments split at spaces (TempDir paths hold none).
ProgramRun run(const std::string& args) { return qvtest::run_built("qvtool", args); }

// The screenshot fixture as a window cut out of its desktop: a transparent
// margin of 24 pixels around it with a soft shadow below and to the right.
constexpr uint32_t kMargin = 24;
std::vector<uint8_t> window_rgba(uint32_t* w, uint32_t* h) {
    const std::vector<uint8_t> shot = qvtest::screenshot_rgba();
    const uint32_t sw = qvtest::kScreenshotWidth, sh = qvtest::kScreenshotHeight;
    *w = sw + 2 * kMargin;
    *h = sh + 2 * kMargin;
    std::vector<uint8_t> px(size_t(*w) * *h * 4, 0);
    for (uint32_t y = 0; y < *h; ++y)
        for (uint32_t x = 0; x < *w; ++x) {
            uint8_t* p = &px[(size_t(y) * *w + x) * 4];
            // Distance outside the window shifted by (6, 10): the shadow.
            const int dx = std::max({int(kMargin) + 6 - int(x), int(x) - int(kMargin + sw) - 6 + 1, 0});
            const int dy = std::max({int(kMargin) + 10 - int(y), int(y) - int(kMargin + sh) - 10 + 1, 0});
            const int d = std::max(dx, dy);
            if (d < 16) p[3] = uint8_t((16 - d) * 6);
            if (x >= kMargin && x < kMargin + sw && y >= kMargin && y < kMargin + sh) {
                std::memcpy(p, &shot[(size_t(y - kMargin) * sw + (x - kMargin)) * 4], 4);
            }
        }
    return px;
}

// The text page fixture as a scan: paper at 236, ink from 40, grain on the ink.
std::vector<uint8_t> scan_rgba(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px = qvtest::gray_text_page_rgba(w, h);
    uint32_t seed = 11;
    for (size_t i = 0; i < px.size(); i += 4) {
        int g = px[i];
        if (g == 255) {
            g = 236;
        } else {
            seed = seed * 1664525u + 1013904223u;
            g = 40 + g * 196 / 255 + int((seed >> 24) % 9) - 4;
            g = g < 0 ? 0 : g > 235 ? 235 : g;
        }
        px[i] = px[i + 1] = px[i + 2] = uint8_t(g);
    }
    return px;
}

double rmse(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sse = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        if (a[i + 3] == 0 && b[i + 3] == 0) continue;  // colours under full transparency do not matter
        for (int c = 0; c < 4; ++c) sse += double(a[i + c] - b[i + c]) * double(a[i + c] - b[i + c]);
        n += 4;
    }
    return n == 0 ? 0 : std::sqrt(sse / double(n));
}

struct Source {
    const char* name;
    std::string file;  // written by the test
    const char* type;  // qvtool's type word
    std::vector<uint8_t> pixels;
    uint32_t w, h;
    bool alpha, gray;
};

}  // namespace

TEST(QvtoolWebpQualities, EveryQualityOfAPhotoAWindowAndAScan) {
    qvtest::TempDir dir;
    std::vector<Source> sources;
    {
        const uint32_t w = 480, h = 320;
        std::vector<uint8_t> px = qvtest::grainy_rgba(w, h, 3, 6);
        // The JPEG is the original; the test compares with its decoded pixels below.
        const std::string file = dir.file("photo.jpg");
        qvtest::write_file(file, qvtest::jpeg_bytes(qvtest::rgb_of(px), w, h, 3, 88));
        sources.push_back({"photo", file, "jpg", {}, w, h, false, false});
    }
    {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> px = window_rgba(&w, &h);
        const std::string file = dir.file("window.png");
        qvtest::write_file(file, qvtest::png_bytes(px, w, h));
        sources.push_back({"window", file, "png", px, w, h, true, false});
    }
    {
        const uint32_t w = 600, h = 420;
        std::vector<uint8_t> px = scan_rgba(w, h);
        const std::string file = dir.file("scan.png");
        qvtest::write_file(file, qvtest::png_bytes(px, w, h));
        sources.push_back({"scan", file, "png", px, w, h, false, true});
    }

    for (Source& s : sources) {
        if (s.pixels.empty()) {
            // The photo's original pixels: the JPEG decoded.
            const std::string back = dir.file(std::string(s.name) + "-original.png");
            ASSERT_EQ(0, run("decode " + s.file + " " + s.type + " " + back).status) << s.name;
            uint32_t w = 0, h = 0;
            s.pixels = qvtest::png_rgba(qvtest::read_file(back), &w, &h);
            ASSERT_EQ(s.w, w);
        }
        const size_t original_size = qvtest::read_file(s.file).size();
        for (const char* quality : {"lossless", "balanced", "extreme"}) {
            const std::string label = std::string(s.name) + " " + quality;
            const std::string out = dir.file(std::string(s.name) + "-" + quality + ".webp");
            const ProgramRun enc = run("encode " + s.file + " " + s.type + " webp " + quality + " " + out);
            ASSERT_EQ(0, enc.status) << label << ": " << enc.out;
            const std::vector<uint8_t> file = qvtest::read_file(out);
            ASSERT_GT(file.size(), 12u) << label;
            EXPECT_EQ("bytes=" + std::to_string(file.size()) + "\n", enc.out) << label;
            EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4)) << label;
            EXPECT_EQ(0, std::memcmp(file.data() + 8, "WEBP", 4)) << label;

            const ProgramRun info = run("info " + out + " webp");
            ASSERT_EQ(0, info.status) << label;
            const std::string q = quality;
            if (q != "extreme") {
                EXPECT_EQ("status=0 width=" + std::to_string(s.w) + " height=" + std::to_string(s.h) +
                              " alpha=" + std::to_string(s.alpha ? 1 : 0) + " gray=" + (s.gray ? "1" : "0") +
                              "\n",
                          info.out)
                    << label;
            } else {
                EXPECT_EQ(0u, info.out.find("status=0 width=")) << label << ": " << info.out;
            }

            const std::string back = dir.file(std::string(s.name) + "-" + quality + ".png");
            ASSERT_EQ(0, run("decode " + out + " webp " + back).status) << label;
            uint32_t bw = 0, bh = 0;
            const std::vector<uint8_t> px = qvtest::png_rgba(qvtest::read_file(back), &bw, &bh);
            ASSERT_FALSE(px.empty()) << label;
            if (q == "lossless") {
                EXPECT_LE(rmse(s.pixels, px), 4.0) << label;
            } else if (q == "balanced") {
                EXPECT_LE(rmse(s.pixels, px), 10.0) << label;
                EXPECT_LT(file.size(), original_size) << label;
            } else {
                // Extreme: at most the original's size on each side, and small.
                EXPECT_LE(bw, s.w) << label;
                EXPECT_LE(bh, s.h) << label;
                EXPECT_LT(file.size(), original_size) << label;
            }
        }
    }
}
