// The packed nearest-entry search against the plain one: the same index for every
// colour, whatever the count, with ties, far colours and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quantizer_kernels.h"

namespace {

// Means laid out like the quantizer's nodes: four doubles, then other fields.
constexpr size_t kStride = 13;

int packed_nearest(const std::vector<double>& nodes, int count, const double colour[4]) {
    QVQuantPacked packed;
    quant_pack_means(&packed, nodes.data(), kStride, count);
    return quant_nearest_packed(&packed, colour);
}

}  // namespace

TEST(QuantizerKernels, PackedSearchFindsThePlainIndex) {
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> unit(0.0, 1.2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 100, 255, 256}) {
        std::vector<double> nodes(256 * kStride, -1.0);
        // A small set of distinct means, so that many entries tie on distance.
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k) nodes[i * kStride + k] = double((i * 7 + k * 3) % 5) / 4.0;
        for (int trial = 0; trial < 400; ++trial) {
            double colour[4];
            for (double& c : colour) c = unit(rng);
            if (trial % 50 == 0) colour[trial % 4] = nan;      // never a winner: index 0
            if (trial % 50 == 1) colour[0] = 9.0;              // every distance is far: index 0
            if (trial % 7 == 0 && count > 0) {                 // exactly on an entry
                const int e = trial % count;
                for (int k = 0; k < 4; ++k) colour[k] = nodes[e * kStride + k];
            }
            ASSERT_EQ(packed_nearest(nodes, count, colour), quant_nearest_mean(nodes.data(), kStride, count, colour))
                << "count " << count << " trial " << trial;
        }
        // Random means as well (nearly no ties).
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k) nodes[i * kStride + k] = unit(rng);
        for (int trial = 0; trial < 400; ++trial) {
            double colour[4];
            for (double& c : colour) c = unit(rng) * 1.5 - 0.2;
            ASSERT_EQ(packed_nearest(nodes, count, colour), quant_nearest_mean(nodes.data(), kStride, count, colour))
                << "count " << count << " random trial " << trial;
        }
    }
}

// The lowest index wins a tie wherever the tied entries fall among the lanes.
TEST(QuantizerKernels, LowestIndexWinsATieInEveryLane) {
    for (int first = 0; first < 24; ++first) {
        for (int second = first + 1; second < 24; ++second) {
            std::vector<double> nodes(256 * kStride, 1.0);
            for (int k = 0; k < 4; ++k) nodes[first * kStride + k] = nodes[second * kStride + k] = 0.25;
            const double colour[4] = {0.25, 0.25, 0.25, 0.25};
            ASSERT_EQ(packed_nearest(nodes, 24, colour), first) << first << " " << second;
        }
    }
}
