// `qvtool encode` of a screenshot-like PNG to balanced PNG, run as a program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "metric.h"
#include "screenshot_fixture.h"
#include "test_files.h"

namespace {

std::string qvtool() {
    if (const char* bin = std::getenv("QV_BIN_DIR")) return std::string(bin) + "/qvtool";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("build/tests/x");
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/bin/qvtool";
}

// Runs qvtool with arguments that hold no shell characters (temporary paths);
// returns its exit status and standard output.
int run(const std::string& args, std::string* out) {
    FILE* p = popen((qvtool() + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) *out += buf;
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(QvtoolBalancedPng, ScreenshotShrinksToThirtyPercentAndPasses) {
    qvtest::TempDir dir;
    std::vector<uint8_t> pixels = qvtest::screenshot_rgba();
    const uint32_t w = qvtest::kScreenshotWidth, h = qvtest::kScreenshotHeight;
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, w, h);
    const std::string in = dir.file("screenshot.png");
    const std::string out = dir.file("out.png");
    qvtest::write_file(in, original);

    std::string printed;
    ASSERT_EQ(0, run("encode " + in + " public.png png balanced " + out, &printed));
    const std::vector<uint8_t> written = qvtest::read_file(out);
    EXPECT_EQ("bytes=" + std::to_string(written.size()) + "\n", printed);
    ASSERT_GT(written.size(), 8u);
    EXPECT_LE(written.size(), original.size() * 3 / 10) << written.size() << " of " << original.size();

    QVImage decoded{nullptr, 0, 0};
    ASSERT_EQ(QV_DECODE_OK, decode_png_memory(written.data(), written.size(), &decoded));
    QVImage source{pixels.data(), w, h};
    EXPECT_TRUE(accept_candidate(&source, &decoded, QV_QUALITY_BALANCED));
    qv_free(decoded.rgba);
}
