// Block smoothing of large soft images (see block_smoothing.h).
#include "block_smoothing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "metric.h"
#include "png_writer.h"
#include "trace.h"

namespace {

// A block's alpha may vary by this much and still be flattened.
constexpr int kAlphaSpread = 8;
// Neighbouring samples count as smooth below this largest channel difference.
constexpr int kSmoothSampleDifference = 7;
// Thresholds: the fine one for mostly soft-alpha images, the normal one.
constexpr int kFineThreshold = 2;
// A flat region may span twice the threshold per channel, so normal smoothing accepts a range of
// 10 and moves no channel by more than 5. The fine threshold accepts a range of 4 and moves by at
// most 2.
constexpr int kNormalThreshold = 5;
// Midpoints above this sum would round up to 256.
constexpr int kLargestRoundableSum = 507;
// Each of the three limits is tighter than its counterpart in the lossless level of metric.cpp.
// Only totals over the whole image are tested against them, not single blocks.
constexpr QVAcceptLimits kSmoothingLimits = {4, 3.0, 4};
constexpr int kZlibLevel = 9;

struct SampleCounts {
    uint64_t transparent = 0;
    uint64_t visible = 0;
    uint64_t semi = 0;
    uint64_t smooth = 0;
};

// Each sample is a pair of horizontal neighbours. The left pixel decides between transparent,
// visible and semi; the right one only helps decide smoothness. Columns start at 1 so that the
// left neighbour exists.
SampleCounts sample_image(const QVImage* image) {
    SampleCounts s;
    const uint32_t w = image->width, h = image->height;
    for (uint32_t y = 0; y < h; y += QV_SMOOTHING_SAMPLE_STEP) {
        const uint8_t* row = image->rgba + size_t{y} * w * 4;
        for (uint32_t x = 1; x < w; x += QV_SMOOTHING_SAMPLE_STEP) {
            const uint8_t* p = row + size_t{x} * 4;
            const uint8_t* left = p - 4;
            if (left[3] == 0) {
                ++s.transparent;
                continue;
            }
            ++s.visible;
            if (left[3] != 255) ++s.semi;
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(left[c])));
            if (p[3] != 0 && std::abs(int(p[3]) - int(left[3])) <= kAlphaSpread && d < kSmoothSampleDifference) {
                ++s.smooth;
            }
        }
    }
    return s;
}

// Shares are compared by multiplying, which avoids division. With 1600 samples, 100 of them
// transparent, at least 16 must be semi-transparent, and 1125 of the 1500 visible ones must be
// smooth.
bool worth_smoothing(const SampleCounts& s) {
    const uint64_t all = s.visible + s.transparent;
    // At least one sample in 16 transparent: visible + transparent - 1 < 16 * transparent.
    return all < 16 * s.transparent + 1 && 100 * s.semi >= all && 8 * s.visible >= all &&
           4 * s.smooth >= 3 * s.visible;
}

// Smooths a private copy tile by tile, writes it as a PNG limited by target, and judges the copy
// against the untouched image. A rejected PNG is freed here; an accepted one belongs to the
// caller.
QVBuffer smoothed_candidate(const QVImage* image, size_t target, int threshold) {
    QVBuffer none = {nullptr, 0};
    const size_t bytes = size_t{image->width} * image->height * 4;
    auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (pixels == nullptr) return none;
    std::memcpy(pixels, image->rgba, bytes);
    QVImage copy = {pixels, image->width, image->height};
    for (uint32_t y = 0; y < image->height; y += QV_SMOOTHING_TILE) {
        const uint32_t th = std::min(QV_SMOOTHING_TILE, image->height - y);
        for (uint32_t x = 0; x < image->width; x += QV_SMOOTHING_TILE) {
            const uint32_t tw = std::min(QV_SMOOTHING_TILE, image->width - x);
            smooth_blocks(image, &copy, x, y, tw, th, threshold);
        }
    }
    QVBuffer png = write_png(&copy, true, 1, nullptr, nullptr, target, false, kZlibLevel);
    if (png.size > 0 && !accept_with_limits(image, copy.rgba, false, &kSmoothingLimits)) {
        std::free(png.data);
        png = none;
    }
    std::free(pixels);
    QV_TRACE_CANDIDATE("block_smoothing", threshold, 100, png.size);
    return png;
}

}  // namespace

extern "C" {

// Ranges are measured on image and colours written to copy, so tiles and quadrants don't influence
// each other, whatever their order. The copy must already hold the image's pixels, because regions
// left alone are not written.
void smooth_blocks(const QVImage* image, QVImage* copy, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   int threshold) {
    if (width == 0 || height == 0) return;
    const size_t stride = size_t{image->width} * 4;
    int lo[4] = {255, 255, 255, 255};
    int hi[4] = {0, 0, 0, 0};
    for (uint32_t j = 0; j < height; ++j) {
        const uint8_t* p = image->rgba + (y + j) * stride + size_t{x} * 4;
        for (uint32_t i = 0; i < width; ++i, p += 4) {
            for (int c = 0; c < 4; ++c) {
                lo[c] = std::min(lo[c], int(p[c]));
                hi[c] = std::max(hi[c], int(p[c]));
            }
        }
    }
    if (hi[3] == 0) return;

    // A region mixing transparent and visible pixels is never flat, so it goes on to the split.
    const bool flat = lo[3] != 0 && hi[3] - lo[3] <= kAlphaSpread && hi[0] - lo[0] <= 2 * threshold &&
                      hi[1] - lo[1] <= 2 * threshold && hi[2] - lo[2] <= 2 * threshold;
    if (flat) {
        uint8_t fill[3];
        for (int c = 0; c < 3; ++c) {
            const int sum = hi[c] + lo[c] + 1;
            const int m = sum >> 1;
            const int rounded = (m + 2) & ~3;
            // With threshold 5, the range 100 to 105 has midpoint 103 and becomes 104. For 100 to
            // 110 the midpoint is 105, but 104 would lie 6 below the upper end, so 105 stays.
            const bool keep_midpoint = sum > kLargestRoundableSum || rounded > lo[c] + threshold ||
                                       hi[c] - rounded > threshold;
            fill[c] = static_cast<uint8_t>(keep_midpoint ? m : rounded);
        }
        for (uint32_t j = 0; j < height; ++j) {
            uint8_t* p = copy->rgba + (y + j) * stride + size_t{x} * 4;
            for (uint32_t i = 0; i < width; ++i, p += 4) std::memcpy(p, fill, 3);
        }
        return;
    }
    // An 8 x 8 tile can thus go down to 4 x 4 and 2 x 2. A region too small to split keeps its
    // original pixels if it isn't flat.
    if (width < 3 || height < 3) return;
    const uint32_t left = width / 2, upper = height / 2;
    smooth_blocks(image, copy, x, y, left, upper, threshold);
    smooth_blocks(image, copy, x + left, y, width - left, upper, threshold);
    smooth_blocks(image, copy, x, y + upper, left, height - upper, threshold);
    smooth_blocks(image, copy, x + left, y + upper, width - left, height - upper, threshold);
}

QVBuffer try_block_smoothing(const QVImage* image, size_t target) {
    QVBuffer none = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || target == 0) return none;
    if (uint64_t{image->width} * image->height < QV_SMOOTHING_MIN_PIXELS) return none;
    const SampleCounts s = sample_image(image);
    if (!worth_smoothing(s)) return none;
    // When over half of the visible samples are semi-transparent, the gentler threshold goes
    // first. If its PNG misses the target or the limits, the stronger one still gets a try.
    if (2 * s.semi > s.visible) {
        QVBuffer fine = smoothed_candidate(image, target, kFineThreshold);
        if (fine.size > 0) return fine;
    }
    return smoothed_candidate(image, target, kNormalThreshold);
}

}  // extern "C"
