// `qvtool encode` of a screenshot-like PNG to balanced PNG, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_internal.h"
#include "metric.h"
#include "run_program.h"
#include "screenshot_fixture.h"
#include "test_files.h"

// Encodes with the program but judges in process: the output is decoded here and handed to
// accept_candidate together with the pixels the PNG was made from, at the same balanced quality.
TEST(QvtoolBalancedPng, ScreenshotShrinksToThirtyPercentAndPasses) {
    qvtest::TempDir dir;
    std::vector<uint8_t> pixels = qvtest::screenshot_rgba();
    const uint32_t w = qvtest::kScreenshotWidth, h = qvtest::kScreenshotHeight;
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, w, h);
    const std::string in = dir.file("screenshot.png");
    const std::string out = dir.file("out.png");
    qvtest::write_file(in, original);

    const qvtest::ProgramRun r = qvtest::run_built("qvtool", "encode " + in + " public.png png balanced " + out);
    ASSERT_EQ(0, r.status);
    const std::string& printed = r.out;
    const std::vector<uint8_t> written = qvtest::read_file(out);
    EXPECT_EQ("bytes=" + std::to_string(written.size()) + "\n", printed);
    ASSERT_GT(written.size(), 8u);
    // Integer arithmetic rounds the limit down: an original of 1001 bytes allows 300.
    EXPECT_LE(written.size(), original.size() * 3 / 10) << written.size() << " of " << original.size();

    QVImage decoded{nullptr, 0, 0};
    ASSERT_EQ(QV_DECODE_OK, decode_png_memory(written.data(), written.size(), &decoded));
    // source only borrows the buffer of pixels, so that vector must outlive the comparison.
    // decoded.rgba came from the decoder, so it alone goes to qv_free.
    QVImage source{pixels.data(), w, h};
    EXPECT_TRUE(accept_candidate(&source, &decoded, QV_QUALITY_BALANCED));
    qv_free(decoded.rgba);
}
