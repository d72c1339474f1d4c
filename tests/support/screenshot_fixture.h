// A screenshot-like test picture: a window with flat panels and buttons, a
// title bar and a side bar whose rendered gradients carry the usual one-level
// dithering noise, and lines of anti-aliased text set from a small vocabulary
// of glyphs. Opaque RGBA, the same pixels on every call.
#ifndef QV_TEST_SCREENSHOT_FIXTURE_H
#define QV_TEST_SCREENSHOT_FIXTURE_H

#include <cstdint>
#include <vector>

namespace qvtest {

// Width and height of the picture.
constexpr uint32_t kScreenshotWidth = 640;
constexpr uint32_t kScreenshotHeight = 400;

std::vector<uint8_t> screenshot_rgba();

}  // namespace qvtest

#endif
