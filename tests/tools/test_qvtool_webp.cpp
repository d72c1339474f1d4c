// `qvtool encode` to WebP, run as a program on a page the test renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

using qvtest::ProgramRun;

// qvtool with the arguments split at spaces (TempDir paths hold none).
ProgramRun run(const std::string& args) { return qvtest::run_built("qvtool", args); }

}  // namespace

TEST(QvtoolWebp, GrayTextPageToLosslessWebpDecodes) {
    qvtest::TempDir dir;
    const uint32_t w = 600, h = 400;
    const std::vector<uint8_t> page = qvtest::gray_text_page_rgba(w, h);
    const std::string in = dir.file("page.png");
    qvtest::write_file(in, qvtest::png_bytes(page, w, h));
    const std::string out = dir.file("page.webp");

    ProgramRun enc = run("encode " + in + " png webp lossless " + out);
    ASSERT_EQ(0, enc.status) << enc.out;
    const std::vector<uint8_t> file = qvtest::read_file(out);
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ("bytes=" + std::to_string(file.size()) + "\n", enc.out);
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WEBP", 4));

    ProgramRun info = run("info " + out + " webp");
    EXPECT_EQ(0, info.status);
    EXPECT_EQ("status=0 width=600 height=400 alpha=0 gray=1\n", info.out);

    // Decoded again it is the page, or a near-perfect copy of it.
    const std::string back = dir.file("back.png");
    ASSERT_EQ(0, run("decode " + out + " webp " + back).status);
    uint32_t bw = 0, bh = 0;
    const std::vector<uint8_t> px = qvtest::png_rgba(qvtest::read_file(back), &bw, &bh);
    ASSERT_EQ(w, bw);
    ASSERT_EQ(h, bh);
    double sse = 0;
    for (size_t i = 0; i < px.size(); ++i) sse += double(px[i] - page[i]) * double(px[i] - page[i]);
    EXPECT_LE(std::sqrt(sse / (double(w) * h * 3)), 6.0);
}
