// The loops over a cluster's colours: the vector versions give the plain
// versions' bits (sums, axis, keys, best cut and its gain) on clusters of every
// size, with counts from 1 to large and colours on both sides of the mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "cluster_kernels.h"

namespace {

uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// n colours of the quantizer's space (weights 1, 1.2, 0.8, 1), alpha varying
// when `alpha`, counts mostly small with a few large.
std::vector<QVQuantColor> colours(size_t n, uint32_t seed, bool alpha) {
    std::vector<QVQuantColor> out(n);
    uint32_t s = seed;
    const float weight[4] = {1.0f, 1.2f, 0.8f, 1.0f};
    for (QVQuantColor& c : out) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t byte = k == 3 && !alpha ? 255 : next(s) % 256;
            c.colour[k] = static_cast<float>(byte) / 255.0f * weight[k];
        }
        c.count = next(s) % 16 == 0 ? int32_t(next(s) % 100000) + 1 : int32_t(next(s) % 9) + 1;
    }
    return out;
}

std::vector<QVQuantKeyed> keyed(std::vector<QVQuantColor>& c) {
    std::vector<QVQuantKeyed> v(c.size());
    for (size_t i = 0; i < c.size(); ++i) v[i] = {0.0, &c[i]};
    return v;
}

bool same_bits(const double* a, const double* b, int n) {
    for (int k = 0; k < n; ++k) {
        if (std::bit_cast<uint64_t>(a[k]) != std::bit_cast<uint64_t>(b[k])) return false;
    }
    return true;
}

TEST(ClusterKernels, VectorVersionsGiveThePlainBits) {
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1000}, size_t{20000}}) {
        for (bool alpha : {false, true}) {
            auto c = colours(n, uint32_t(n * 31 + alpha), alpha);
            auto v = keyed(c);

            QVQuantSums plain, vector;
            quant_cluster_sums_plain(v.data(), n, &plain);
            quant_cluster_sums(v.data(), n, &vector);
            ASSERT_EQ(plain.n, vector.n) << n;
            EXPECT_TRUE(same_bits(plain.s, vector.s, 4) && same_bits(plain.s2, vector.s2, 4)) << n;

            double mean[4];
            for (int k = 0; k < 4; ++k) mean[k] = plain.s[k] / static_cast<double>(plain.n);
            double d_plain[4] = {0, 0, 0, 0}, d_vector[4] = {0, 0, 0, 0};
            quant_cluster_axis_plain(v.data(), n, mean, d_plain);
            quant_cluster_axis(v.data(), n, mean, d_vector);
            EXPECT_TRUE(same_bits(d_plain, d_vector, 4)) << n;

            auto w = v;
            quant_cluster_keys_plain(v.data(), n, d_plain);
            quant_cluster_keys(w.data(), n, d_plain);
            for (size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(&v[i].key, &w[i].key, 1)) << n << " " << i;

            // The cut over the colours in key order, as a measure walks them.
            std::sort(v.begin(), v.end(),
                      [](const QVQuantKeyed& a, const QVQuantKeyed& b) { return a.key < b.key; });
            double variance = 0;
            for (int k = 0; k < 4; ++k) variance += plain.s2[k] - plain.s[k] * mean[k];
            double gain_plain = -variance, gain_vector = -variance;
            const size_t cut_plain = quant_cluster_best_cut_plain(v.data(), n, &plain, &gain_plain);
            const size_t cut_vector = quant_cluster_best_cut(v.data(), n, &plain, &gain_vector);
            EXPECT_EQ(cut_plain, cut_vector) << n;
            EXPECT_TRUE(same_bits(&gain_plain, &gain_vector, 1)) << n;
            EXPECT_GE(cut_plain, 1u);
            if (n >= 2) {
                EXPECT_LT(cut_plain, n) << "a cluster of distinct colours has a cut that removes variance";
            }
        }
    }
}

}  // namespace
