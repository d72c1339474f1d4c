// `qvtool encode` to WebP, run as a program on a page the test renders.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

// The programs are in QV_BIN_DIR, or else in bin/ beside the tests/ folder that
// holds this test program.
std::string qvtool() {
    if (const char* bin = std::getenv("QV_BIN_DIR")) return std::string(bin) + "/qvtool";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("build/tests/x");
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/bin/qvtool";
}

// Runs qvtool with arguments that hold no shell characters (temporary paths).
RunResult run(const std::string& args) {
    RunResult r;
    FILE* p = popen((qvtool() + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return r;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& file, uint32_t* w, uint32_t* h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return {};
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

}  // namespace

TEST(QvtoolWebp, GrayTextPageToLosslessWebpDecodes) {
    qvtest::TempDir dir;
    const uint32_t w = 600, h = 400;
    const std::vector<uint8_t> page = qvtest::gray_text_page_rgba(w, h);
    const std::string in = dir.file("page.png");
    qvtest::write_file(in, qvtest::png_bytes(page, w, h));
    const std::string out = dir.file("page.webp");

    RunResult enc = run("encode " + in + " png webp lossless " + out);
    ASSERT_EQ(0, enc.status) << enc.out;
    const std::vector<uint8_t> file = qvtest::read_file(out);
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ("bytes=" + std::to_string(file.size()) + "\n", enc.out);
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WEBP", 4));

    RunResult info = run("info " + out + " webp");
    EXPECT_EQ(0, info.status);
    EXPECT_EQ("status=0 width=600 height=400 alpha=0 gray=1\n", info.out);

    // Decoded again it is the page, or a near-perfect copy of it.
    const std::string back = dir.file("back.png");
    ASSERT_EQ(0, run("decode " + out + " webp " + back).status);
    uint32_t bw = 0, bh = 0;
    const std::vector<uint8_t> px = png_rgba(qvtest::read_file(back), &bw, &bh);
    ASSERT_EQ(w, bw);
    ASSERT_EQ(h, bh);
    double sse = 0;
    for (size_t i = 0; i < px.size(); ++i) sse += double(px[i] - page[i]) * double(px[i] - page[i]);
    EXPECT_LE(std::sqrt(sse / (double(w) * h * 3)), 6.0);
}
