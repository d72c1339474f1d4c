// The packed nearest-entry searches (over every entry, over the entries sorted
// on one channel, plain and four at a time, and through the grid of cells)
// against the plain one: the same index for every colour, whatever the count,
// with ties, far colours, NaN and palettes whose values are spread over one
// channel or many.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quantizer_kernels.h"

namespace {

// Means laid out like the quantizer's nodes: four doubles, then other fields.
constexpr size_t kStride = 13;

// The packed search (the sorted one), after checking that its plain version and
// the search over every entry agree with it.
int packed_nearest(const std::vector<double>& nodes, int count, const double colour[4]) {
    QVQuantPacked packed;
    quant_pack_means(&packed, nodes.data(), kStride, count);
    const int sorted = quant_nearest_packed(&packed, colour);
    EXPECT_EQ(sorted, quant_nearest_sorted_plain(&packed, colour)) << "count " << count;
    EXPECT_EQ(sorted, quant_nearest_packed_all(&packed, colour)) << "count " << count;
    return sorted;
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
            if (trial % 50 == 0) colour[trial % 4] = nan;  // never a winner: index 0
            if (trial % 50 == 1) colour[0] = 9.0;          // every distance is far: index 0
            if (trial % 7 == 0 && count > 0) {             // exactly on an entry
                const int e = trial % count;
                for (int k = 0; k < 4; ++k) colour[k] = nodes[e * kStride + k];
            }
            ASSERT_EQ(packed_nearest(nodes, count, colour),
                      quant_nearest_mean(nodes.data(), kStride, count, colour))
                << "count " << count << " trial " << trial;
        }
        // Random means as well (nearly no ties).
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k) nodes[i * kStride + k] = unit(rng);
        for (int trial = 0; trial < 400; ++trial) {
            double colour[4];
            for (double& c : colour) c = unit(rng) * 1.5 - 0.2;
            ASSERT_EQ(packed_nearest(nodes, count, colour),
                      quant_nearest_mean(nodes.data(), kStride, count, colour))
                << "count " << count << " random trial " << trial;
        }
    }
}

// Palettes like the quantizer's: many entries on a line or in a thin slab, so
// that the sorted search stops early on both sides, and entries that share
// their value on the sort channel.
TEST(QuantizerKernels, SortedSearchStopsOnlyWhereNoEntryCanWin) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int shape = 0; shape < 3; ++shape) {
        for (int count : {9, 17, 100, 254, 256}) {
            std::vector<double> nodes(256 * kStride, -1.0);
            for (int i = 0; i < count; ++i) {
                const double t = double(i) / count;
                double* m = &nodes[i * kStride];
                m[0] = shape == 0 ? t : unit(rng) * 0.1;                        // spread on red, or thin
                m[1] = shape == 1 ? t * 2 : unit(rng) * 0.1;                    // spread on green
                m[2] = shape == 2 ? double((i / 4) % 8) / 8 : unit(rng) * 0.1;  // equal keys in groups
                m[3] = 0.5;
            }
            for (int trial = 0; trial < 500; ++trial) {
                double colour[4] = {unit(rng) * 1.2 - 0.1, unit(rng) * 2.2 - 0.1, unit(rng), 0.5};
                if (trial % 5 == 0) {  // exactly between two entries on the sort channel
                    const int e = trial % (count - 1);
                    for (int k = 0; k < 3; ++k)
                        colour[k] = (nodes[e * kStride + k] + nodes[(e + 1) * kStride + k]) / 2;
                }
                ASSERT_EQ(packed_nearest(nodes, count, colour),
                          quant_nearest_mean(nodes.data(), kStride, count, colour))
                    << "shape " << shape << " count " << count << " trial " << trial;
            }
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

// The grid search against the plain one, over palettes like the mapping's
// (opaque entries: alpha 255/255.9), with colours of opaque pixels and of their
// dither probes (alpha 1 and slightly above), colours outside the grid or with
// another alpha, NaN, entries that repeat (ties) and colours on cell borders.
// One grid serves every colour of a palette, so lists built early serve later
// colours too. The vector and the plain kernels alike.
TEST(QuantizerKernels, GridSearchFindsThePlainIndex) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double opaque = 255.0 / 255.9;
    const double weights[3] = {1.0, 1.2, 0.8};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int count : {0, 1, 2, 5, 17, 64, 254, 256}) {
        for (int shape = 0; shape < 3; ++shape) {
            std::vector<double> nodes(256 * kStride, -1.0);
            for (int i = 0; i < count; ++i) {
                double* m = &nodes[i * kStride];
                for (int k = 0; k < 3; ++k) {
                    if (shape == 0) m[k] = unit(rng) * weights[k];                 // spread out
                    if (shape == 1) m[k] = (0.4 + 0.05 * unit(rng)) * weights[k];  // one small cluster
                    if (shape == 2) m[k] = double((i / 3) % 6) / 5 * weights[k];   // repeats: ties
                }
                m[3] = opaque;
            }
            QVQuantPacked packed;
            quant_pack_means(&packed, nodes.data(), kStride, count);
            // The grid as built for this processor, and one held to the plain kernels.
            QVQuantGrid grid, plain;
            quant_grid_init(&grid, &packed, true);
            quant_grid_init(&plain, &packed, true);
            plain.vector = false;
            for (int trial = 0; trial < 3000; ++trial) {
                double colour[4];
                for (int k = 0; k < 3; ++k) colour[k] = (unit(rng) * 1.3 - 0.15) * weights[k];
                const double alphas[4] = {1.0, 1.0 - (opaque - 1) / 3, 1.0 - (opaque - 1) * 3, unit(rng)};
                colour[3] = alphas[trial % 4];
                if (trial % 11 == 0 && count > 1) {  // halfway between two entries
                    const int a = trial % count, b = (trial / 11) % count;
                    for (int k = 0; k < 3; ++k)
                        colour[k] = (nodes[a * kStride + k] + nodes[b * kStride + k]) / 2;
                }
                if (trial % 13 == 0) {  // on a border of the fine cells
                    const double side = (weights[0] * 1.125) / QV_QUANT_GRID_FINE_SIDE;
                    colour[0] = -weights[0] / 16 + side * double(trial % QV_QUANT_GRID_FINE_SIDE);
                }
                if (trial % 97 == 0) colour[trial % 3] = nan;
                if (trial % 89 == 0) colour[1] = 5.0;
                const int expected = quant_nearest_mean(nodes.data(), kStride, count, colour);
                ASSERT_EQ(quant_grid_nearest(&grid, colour), expected)
                    << "count " << count << " shape " << shape << " trial " << trial;
                ASSERT_EQ(quant_grid_nearest(&plain, colour), expected)
                    << "plain, count " << count << " shape " << shape << " trial " << trial;
            }
            quant_grid_release(&grid);
            quant_grid_release(&plain);
        }
    }
}

// Every fine cell of the grid met, in an order that jumps between coarse cells:
// each group of fine cells is made when its first cell is met, each list lands
// in whichever chunk has room (the first chunks are small ones), and each cell
// is then met again after all were built. The index is the plain one at the
// centre and at both low corners of every cell.
TEST(QuantizerKernels, GridFindsThePlainIndexInEveryCell) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double opaque = 255.0 / 255.9;
    const double weights[3] = {1.0, 1.2, 0.8};
    constexpr int kSide = QV_QUANT_GRID_FINE_SIDE;
    for (int count : {3, 256}) {
        std::vector<double> nodes(256 * kStride, -1.0);
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k) nodes[i * kStride + k] = unit(rng) * weights[k];
            nodes[i * kStride + 3] = opaque;
        }
        QVQuantPacked packed;
        quant_pack_means(&packed, nodes.data(), kStride, count);
        QVQuantGrid grid;
        quant_grid_init(&grid, &packed, true);
        for (int pass = 0; pass < 2; ++pass) {
            for (int n = 0; n < QV_QUANT_GRID_FINE_CELLS; ++n) {
                // 7919 is prime to the cell count: every cell once a pass.
                const int cell = int((size_t(n) * 7919) % QV_QUANT_GRID_FINE_CELLS);
                const int at[3] = {cell / (kSide * kSide), (cell / kSide) % kSide, cell % kSide};
                for (double place : {0.5, 0.0}) {
                    double colour[4];
                    for (int k = 0; k < 3; ++k) {
                        const double low = -weights[k] / 16, side = weights[k] * 1.125 / kSide;
                        colour[k] = low + side * (at[k] + place);
                    }
                    colour[3] = 1.0;
                    ASSERT_EQ(quant_grid_nearest(&grid, colour),
                              quant_nearest_mean(nodes.data(), kStride, count, colour))
                        << "count " << count << " pass " << pass << " cell " << cell << " place " << place;
                }
            }
        }
        quant_grid_release(&grid);
    }
}
