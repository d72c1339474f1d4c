#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "quantizer.h"
#include "test_files.h"

namespace {

struct QuantizerDeleter {
    void operator()(QVQuantizer* q) const { quantizer_destroy(q); }
};
using QuantizerPtr = std::unique_ptr<QVQuantizer, QuantizerDeleter>;

QuantizerPtr make_quantizer() {
    QuantizerPtr q(quantizer_create());
    EXPECT_NE(q, nullptr);
    return q;
}

// The palette of `colours` entries built (without transparency) from every
// `step`-th pixel of `px`.
std::vector<uint8_t> sampled_palette(const std::vector<uint8_t>& px, size_t step, int colours) {
    QuantizerPtr q = make_quantizer();
    quantizer_disable_transparency(q.get());
    for (size_t i = 0; i < px.size() / 4; i += step) quantizer_add(q.get(), &px[i * 4], 1);
    quantizer_build(q.get(), colours);
    std::vector<uint8_t> pal(size_t(colours) * 4);
    quantizer_get_palette(q.get(), pal.data(), colours);
    return pal;
}

// A quantizer that only maps, with the palette `pal` set on it.
QuantizerPtr palette_quantizer(const std::vector<uint8_t>& pal, uint32_t threads = 1) {
    QuantizerPtr q = make_quantizer();
    quantizer_disable_transparency(q.get());
    quantizer_set_palette(q.get(), pal.data(), static_cast<int>(pal.size() / 4));
    quantizer_set_threads(q.get(), threads);
    return q;
}

std::vector<uint8_t> pixels(std::initializer_list<std::array<uint8_t, 4>> list) {
    std::vector<uint8_t> out;
    for (const auto& p : list) out.insert(out.end(), p.begin(), p.end());
    return out;
}

size_t colour_entries(const QVQuantizer* q) {
    size_t n = 0;
    for (uint32_t b = 0; b < QV_QUANT_BUCKETS; ++b) {
        for (const QVQuantColor* c = q->buckets[b]; c != nullptr; c = c->next_in_bucket) ++n;
    }
    return n;
}

// A palette and mapping of an image, the way the palette PNGs use the quantizer.
struct Quantized {
    std::vector<uint8_t> palette;
    std::vector<uint8_t> indices;
    bool operator==(const Quantized&) const = default;
};

Quantized quantize(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int colours, bool dither) {
    Quantized out;
    QuantizerPtr q(quantizer_create());
    if (!q) return out;
    quantizer_disable_transparency(q.get());
    quantizer_add(q.get(), rgba.data(), size_t{w} * h);
    quantizer_build(q.get(), colours);
    out.palette.assign(size_t(colours) * 4, 0);
    quantizer_get_palette(q.get(), out.palette.data(), colours);
    out.indices.assign(size_t{w} * h, 0);
    if (dither) {
        quantizer_map_ordered(q.get(), w, h, rgba.data(), out.indices.data());
    } else {
        quantizer_map_nearest(q.get(), size_t{w} * h, rgba.data(), out.indices.data());
    }
    return out;
}

// A noisy photo-like picture with many distinct colours.
std::vector<uint8_t> noisy_picture(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> px = qvtest::gradient_rgba(w, h);
    uint32_t s = seed;
    for (size_t i = 0; i < px.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            s = s * 1664525u + 1013904223u;
            px[i + k] = static_cast<uint8_t>(px[i + k] ^ ((s >> 24) & 0x1F));
        }
    }
    return px;
}

}  // namespace

TEST(Quantizer, FeedingCountsDistinctColours) {
    auto q = make_quantizer();
    auto px = pixels({{1, 2, 3, 255}, {1, 2, 3, 255}, {1, 2, 4, 255}});
    quantizer_add(q.get(), px.data(), 3);
    EXPECT_EQ(2u, colour_entries(q.get()));
    const uint8_t a[4] = {1, 2, 3, 255};
    QVQuantColor* c = quantizer_lookup(q.get(), a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(2, c->count);
    EXPECT_EQ(-1, c->palette_index);
    EXPECT_LT(c->dither_scale[0], 0);
    const uint8_t missing[4] = {9, 9, 9, 9};
    EXPECT_EQ(nullptr, quantizer_lookup(q.get(), missing));
    // A second call adds to the same entries.
    quantizer_add(q.get(), px.data(), 1);
    EXPECT_EQ(3, quantizer_lookup(q.get(), a)->count);
}

TEST(Quantizer, ManyColoursSpanSeveralArenaBlocks) {
    auto q = make_quantizer();
    std::vector<uint8_t> px;
    for (int i = 0; i < 3 * QV_QUANT_ARENA_BLOCK + 7; ++i) {
        px.insert(px.end(), {uint8_t(i), uint8_t(i >> 8), 77, 255});
    }
    quantizer_add(q.get(), px.data(), px.size() / 4);
    EXPECT_EQ(size_t(3 * QV_QUANT_ARENA_BLOCK + 7), colour_entries(q.get()));
    quantizer_build(q.get(), 300);  // more than the largest palette
    EXPECT_EQ(QV_QUANT_MAX_COLOURS, q->colour_count);
}

TEST(Quantizer, ColourSpaceWeightsAndPremultiplication) {
    const uint8_t p[4] = {255, 255, 255, 51};
    double c[4];
    quantizer_convert(p, false, c);
    EXPECT_EQ(1.0, c[0]);
    EXPECT_EQ(static_cast<double>(1.2f), c[1]);
    EXPECT_EQ(static_cast<double>(0.8f), c[2]);
    EXPECT_EQ(static_cast<double>(51.0f / 255.0f), c[3]);
    double pm[4];
    quantizer_convert(p, true, pm);
    EXPECT_EQ(c[1] * c[3], pm[1]);
    EXPECT_EQ(c[3], pm[3]);

    // With transparency on, a fully transparent colour is the origin whatever its
    // colour bytes, and its palette colour is black.
    auto q = make_quantizer();
    auto px = pixels({{200, 100, 50, 0}, {10, 20, 30, 0}});
    quantizer_add(q.get(), px.data(), 2);
    quantizer_build(q.get(), 1);
    uint8_t pal[4] = {9, 9, 9, 9};
    quantizer_get_palette(q.get(), pal, 1);
    EXPECT_EQ(0, std::memcmp(pal, "\0\0\0\0", 4));
    const uint8_t t[4] = {200, 100, 50, 0};
    const QVQuantColor* e = quantizer_lookup(q.get(), t);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(0.0, e->colour[k]);
}

TEST(Quantizer, PaletteOfOneColourGivesItBack) {
    struct Case {
        std::array<uint8_t, 4> px;
        bool transparency;
    };
    const Case cases[] = {
        {{10, 20, 30, 255}, true},     {{10, 20, 30, 255}, false}, {{200, 100, 50, 128}, true},
        {{255, 255, 255, 255}, false}, {{0, 0, 0, 255}, true},     {{17, 254, 1, 254}, false},
    };
    for (const Case& c : cases) {
        auto q = make_quantizer();
        if (!c.transparency) quantizer_disable_transparency(q.get());
        quantizer_add(q.get(), c.px.data(), 1);
        quantizer_build(q.get(), 1);
        uint8_t pal[4];
        quantizer_get_palette(q.get(), pal, 1);
        EXPECT_EQ(0, std::memcmp(pal, c.px.data(), 4))
            << int(c.px[0]) << "," << int(c.px[1]) << "," << int(c.px[2]) << "," << int(c.px[3]) << " -> "
            << int(pal[0]) << "," << int(pal[1]) << "," << int(pal[2]) << "," << int(pal[3]);
    }
}

TEST(Quantizer, BuildBeyondDistinctColoursKeepsRequestedCount) {
    // Two colours, four entries asked: the count is four and the palette holds
    // both colours; nodes that lost their colours keep their last mean.
    auto q = make_quantizer();
    quantizer_disable_transparency(q.get());
    auto px = pixels({{0, 0, 0, 255}, {250, 250, 250, 255}});
    quantizer_add(q.get(), px.data(), 2);
    quantizer_build(q.get(), 4);
    EXPECT_EQ(4, q->colour_count);
    int empty = 0;
    for (int i = 0; i < 4; ++i) empty += q->nodes[i].count == 0;
    EXPECT_EQ(2, empty);
    for (int i = 0; i < 4; ++i) {
        // every mean is one of the two colours
        const double r = q->nodes[i].mean[0];
        EXPECT_TRUE(r == 0.0 || r == static_cast<double>(250.0f / 255.0f)) << i << " " << r;
    }

    // Asking for more entries than exist writes only colour_count of them.
    std::vector<uint8_t> pal(10 * 4, 0xAB);
    quantizer_get_palette(q.get(), pal.data(), 10);
    for (size_t i = 16; i < pal.size(); ++i) EXPECT_EQ(0xAB, pal[i]) << i;

    // Nodes that never received a colour keep the mean 0.
    auto empty_q = make_quantizer();
    quantizer_build(empty_q.get(), 3);
    EXPECT_EQ(3, empty_q->colour_count);
    std::vector<uint8_t> zero(12, 0xAB);
    quantizer_get_palette(empty_q.get(), zero.data(), 3);
    EXPECT_EQ(std::vector<uint8_t>(12, 0), zero);
    EXPECT_TRUE(std::isnan(quantizer_mean_error(make_quantizer().get())));
}

TEST(Quantizer, SplitsTheWidestClusterFirst) {
    // Three tight groups: dark, a wide spread of reds, and light. Two entries
    // separate the light group from the rest; the third splits the reds, whose
    // spread removes the most variance.
    std::vector<uint8_t> px;
    for (int i = 0; i < 40; ++i) px.insert(px.end(), {uint8_t(i % 3), uint8_t(i % 2), 0, 255});
    for (int i = 0; i < 40; ++i) px.insert(px.end(), {uint8_t(255 - i % 3), 255, uint8_t(255 - i % 2), 255});
    for (int i = 0; i < 40; ++i) px.insert(px.end(), {uint8_t(60 + 4 * i), 0, 0, 255});
    auto q = make_quantizer();
    quantizer_disable_transparency(q.get());
    quantizer_add(q.get(), px.data(), px.size() / 4);
    quantizer_build(q.get(), 4);
    std::vector<uint8_t> pal(16);
    quantizer_get_palette(q.get(), pal.data(), 4);
    int light = 0, dark = 0, red = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = &pal[i * 4];
        if (p[1] > 200)
            ++light;
        else if (p[0] < 10)
            ++dark;
        else
            ++red;
    }
    EXPECT_EQ(1, light);
    EXPECT_EQ(1, dark);
    EXPECT_EQ(2, red);
    EXPECT_GT(quantizer_mean_error(q.get()), 0.0);
}

TEST(Quantizer, RepeatedBuildContinuesFromItsClusters) {
    auto px = noisy_picture(64, 48, 7);
    auto build = [&](std::initializer_list<int> steps) {
        auto q = make_quantizer();
        quantizer_add(q.get(), px.data(), 64 * 48);
        for (int n : steps) quantizer_build(q.get(), n);
        std::vector<uint8_t> pal(64 * 4);
        quantizer_get_palette(q.get(), pal.data(), 64);
        return pal;
    };
    EXPECT_EQ(build({64}), build({16, 64}));
    EXPECT_EQ(build({64}), build({1, 16, 8, 64}));
}

TEST(Quantizer, NearestPrefersLowerIndexOnTies) {
    auto q = make_quantizer();
    const uint8_t pal[12] = {0, 0, 0, 255, 2, 0, 0, 255, 0, 0, 0, 255};
    quantizer_set_palette(q.get(), pal, 3);
    EXPECT_EQ(3, q->colour_count);
    EXPECT_EQ(1, q->refined);
    double mid[4] = {q->nodes[1].mean[0] / 2, 0, 0, q->nodes[0].mean[3]};
    EXPECT_EQ(0, quantizer_nearest(q.get(), mid));  // 0 and 1 tie; 2 equals 0 but comes later
    double right[4] = {q->nodes[1].mean[0], 0, 0, q->nodes[0].mean[3]};
    EXPECT_EQ(1, quantizer_nearest(q.get(), right));
    auto none = make_quantizer();
    EXPECT_EQ(0, quantizer_nearest(none.get(), right));
}

TEST(Quantizer, ColourOnItsEntryIsNotDithered) {
    // Each single-colour cluster's mean is exactly its colour: amplitude 0 and the
    // same entry at all four positions.
    auto q = make_quantizer();
    quantizer_disable_transparency(q.get());
    auto fed = pixels({{40, 40, 40, 255}, {120, 120, 120, 255}});
    quantizer_add(q.get(), fed.data(), 2);
    quantizer_build_refined(q.get(), 2);
    std::vector<uint8_t> img;
    for (int i = 0; i < 16; ++i) img.insert(img.end(), {40, 40, 40, 255});
    std::vector<uint8_t> idx(16, 99);
    quantizer_map_ordered(q.get(), 4, 4, img.data(), idx.data());
    const uint8_t dark[4] = {40, 40, 40, 255};
    const QVQuantColor* e = quantizer_lookup(q.get(), dark);
    ASSERT_NE(e, nullptr);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(0.0, e->dither_scale[k]);
        EXPECT_EQ(idx[0], e->dither_index[k]);
    }
    for (uint8_t i : idx) EXPECT_EQ(idx[0], i);
    EXPECT_EQ(quantizer_nearest(q.get(), e->colour), idx[0]);

    // A colour between the two entries dithers over both.
    std::vector<uint8_t> between;
    for (int i = 0; i < 16; ++i) between.insert(between.end(), {76, 76, 76, 255});
    quantizer_map_ordered(q.get(), 4, 4, between.data(), idx.data());
    EXPECT_NE(idx[0], idx[4]);  // positions 0 (-0.375) and 2 (+0.375)
}

TEST(Quantizer, PixelCachesDoNotChangeTheMapping) {
    // Feed a sample only, so that most mapped colours were never fed; an image
    // above the cache threshold mapped in one call must equal the same pixels
    // mapped in small pieces without a cache.
    const uint32_t w = 256, h = 96;
    auto px = noisy_picture(w, h, 3);
    auto q = make_quantizer();
    quantizer_disable_transparency(q.get());
    for (size_t i = 0; i < size_t{w} * h; i += 7) quantizer_add(q.get(), &px[i * 4], 1);
    quantizer_build(q.get(), 200);
    std::vector<uint8_t> pal(800);
    quantizer_get_palette(q.get(), pal.data(), 200);

    auto fresh = [&] {
        auto copy = make_quantizer();
        quantizer_disable_transparency(copy.get());
        quantizer_set_palette(copy.get(), pal.data(), 200);
        return copy;
    };
    ASSERT_GE(size_t{w} * h, size_t{QV_QUANT_CACHE_MIN_PIXELS});
    std::vector<uint8_t> whole(size_t{w} * h), pieces(size_t{w} * h);
    auto a = fresh();
    quantizer_map_nearest(a.get(), size_t{w} * h, px.data(), whole.data());
    auto b = fresh();
    for (size_t i = 0; i < size_t{w} * h; i += 1000) {
        size_t n = std::min<size_t>(1000, size_t{w} * h - i);
        quantizer_map_nearest(b.get(), n, &px[i * 4], &pieces[i]);
    }
    EXPECT_EQ(whole, pieces);

    // Ordered dither: bands of two rows keep the positions of the whole image.
    auto c = fresh();
    quantizer_map_ordered(c.get(), w, h, px.data(), whole.data());
    auto d = fresh();
    for (uint32_t y = 0; y < h; y += 2) {
        quantizer_map_ordered(d.get(), w, 2, &px[size_t{y} * w * 4], &pieces[size_t{y} * w]);
    }
    EXPECT_EQ(whole, pieces);
    for (uint8_t i : whole) EXPECT_LT(i, 200);
}

TEST(Quantizer, RandomDitherIsRepeatableForASeed) {
    auto px = noisy_picture(64, 64, 11);
    auto run = [&](uint32_t seed) {
        auto q = make_quantizer();
        quantizer_add(q.get(), px.data(), 64 * 64);
        quantizer_build(q.get(), 32);
        std::vector<uint8_t> idx(64 * 64);
        quantizer_map_random(q.get(), 64 * 64, px.data(), idx.data(), seed);
        return idx;
    };
    auto a = run(5);
    EXPECT_EQ(a, run(5));
    EXPECT_NE(a, run(6));
    for (uint8_t i : a) EXPECT_LT(i, 32);
}

TEST(Quantizer, ThreadsQuantizingAtOnceMatchOneAfterTheOther) {
    const uint32_t w = 160, h = 120;
    auto first = noisy_picture(w, h, 1);
    auto second = qvtest::gradient_rgba(w, h, true);
    const Quantized want_first = quantize(first, w, h, 256, true);
    const Quantized want_second = quantize(second, w, h, 96, false);
    ASSERT_FALSE(want_first.palette.empty());

    for (int round = 0; round < 4; ++round) {
        Quantized got_first, got_second;
        bool same_first = true, same_second = true;
        std::thread a([&] {
            for (int i = 0; i < 3; ++i)
                same_first = same_first && quantize(first, w, h, 256, true) == want_first;
        });
        std::thread b([&] {
            for (int i = 0; i < 3; ++i)
                same_second = same_second && quantize(second, w, h, 96, false) == want_second;
        });
        a.join();
        b.join();
        EXPECT_TRUE(same_first) << round;
        EXPECT_TRUE(same_second) << round;
    }
}

// One quantizer allowed three threads splits a large refinement and mapping into
// bands: the same palette and indices as on one thread, for both mappings; and
// a second mapping by the same quantizer, on one thread, is unchanged by the
// split one before it.
TEST(Quantizer, MappingInBandsGivesTheIndicesOfOneThread) {
    const uint32_t w = 560, h = 483;  // above the banded mapping's 262,144 pixels; bands from odd rows
    constexpr int kColours = 96;
    const auto px = noisy_picture(w, h, 9);
    // The palette, then the indices of each mapping.
    auto run = [&](uint32_t threads, bool dither, int mappings) {
        std::vector<std::vector<uint8_t>> out;
        QuantizerPtr q(quantizer_create());
        quantizer_disable_transparency(q.get());
        quantizer_set_threads(q.get(), threads);
        for (size_t i = 0; i < size_t{w} * h; i += 4) quantizer_add(q.get(), &px[i * 4], 1);  // a sample
        quantizer_build(q.get(), kColours);
        out.emplace_back(size_t{kColours} * 4);
        quantizer_get_palette(q.get(), out.back().data(), kColours);
        for (int pass = 0; pass < mappings; ++pass) {
            if (pass == 1) quantizer_set_threads(q.get(), 1);
            out.emplace_back(size_t{w} * h);
            if (dither) {
                quantizer_map_ordered(q.get(), w, h, px.data(), out.back().data());
            } else {
                quantizer_map_nearest(q.get(), size_t{w} * h, px.data(), out.back().data());
            }
        }
        return out;
    };
    for (bool dither : {false, true}) {
        const auto one = run(1, dither, 1);
        const auto three = run(3, dither, 2);
        ASSERT_EQ(three.size(), 3u);
        EXPECT_TRUE(one[0] == three[0]) << dither;
        EXPECT_TRUE(one[1] == three[1]) << dither;
        EXPECT_TRUE(one[1] == three[2]) << dither;
    }
}

// A quantizer that forgets its fed colours after its palette is read maps the
// same indices, on one thread (which then remembers nothing) and in bands, and
// finds no colour any more.
TEST(Quantizer, ForgettingTheColoursKeepsTheMapping) {
    const uint32_t w = 560, h = 483;
    constexpr int kColours = 64;
    const auto px = noisy_picture(w, h, 5);
    auto run = [&](uint32_t threads, bool dither, bool forget) {
        QuantizerPtr q(quantizer_create());
        quantizer_disable_transparency(q.get());
        quantizer_set_threads(q.get(), threads);
        for (size_t i = 0; i < size_t{w} * h; i += 3) quantizer_add(q.get(), &px[i * 4], 1);
        quantizer_build(q.get(), kColours);
        std::vector<uint8_t> out(size_t{kColours} * 4 + size_t{w} * h);
        quantizer_get_palette(q.get(), out.data(), kColours);
        if (forget) {
            quantizer_forget_colours(q.get());
            EXPECT_EQ(0u, colour_entries(q.get()));
            EXPECT_EQ(nullptr, quantizer_lookup(q.get(), &px[0]));
        }
        uint8_t* indices = out.data() + size_t{kColours} * 4;
        if (dither) {
            quantizer_map_ordered(q.get(), w, h, px.data(), indices);
        } else {
            quantizer_map_nearest(q.get(), size_t{w} * h, px.data(), indices);
        }
        return out;
    };
    for (bool dither : {false, true}) {
        const auto kept = run(1, dither, false);
        EXPECT_TRUE(kept == run(1, dither, true)) << dither;
        EXPECT_TRUE(kept == run(3, dither, true)) << dither;
    }

    QuantizerPtr q(quantizer_create());
    EXPECT_FALSE(quantizer_maps_in_bands(q.get(), size_t{w} * h));
    quantizer_set_threads(q.get(), 3);
    EXPECT_TRUE(quantizer_maps_in_bands(q.get(), size_t{w} * h));
    EXPECT_FALSE(quantizer_maps_in_bands(q.get(), 512 * 511));
}

// A build replayed from the splits of a larger first build leaves the palette
// and indices a build to that count gives; replaying is refused without enough
// steps, after a build, and for a quantizer fed other pixels.
TEST(Quantizer, ReplayedSplitsGiveTheBuildOfThatCount) {
    const uint32_t w = 160, h = 120;
    const auto px = noisy_picture(w, h, 11);
    auto fed = [&](size_t extra) {
        QuantizerPtr q(quantizer_create());
        quantizer_disable_transparency(q.get());
        quantizer_add(q.get(), px.data(), size_t{w} * h - extra);
        return q;
    };
    auto read = [&](QVQuantizer* q, int colours) {
        Quantized out;
        out.palette.assign(size_t(colours) * 4, 0);
        quantizer_get_palette(q, out.palette.data(), colours);
        out.indices.assign(size_t{w} * h, 0);
        quantizer_map_nearest(q, size_t{w} * h, px.data(), out.indices.data());
        return out;
    };
    QVQuantSplits splits = {};
    QuantizerPtr recorded = fed(0);
    quantizer_build_recorded(recorded.get(), 254, &splits);
    ASSERT_EQ(splits.count, 254);
    EXPECT_TRUE(read(recorded.get(), 254) == quantize(px, w, h, 254, false));
    for (int colours : {1, 2, 3, 37, 128, 253, 254}) {
        QuantizerPtr q = fed(0);
        ASSERT_TRUE(quantizer_build_replayed(q.get(), colours, &splits)) << colours;
        EXPECT_TRUE(read(q.get(), colours) == quantize(px, w, h, colours, false)) << colours;
    }
    QuantizerPtr built = fed(0);
    quantizer_build(built.get(), 16);
    EXPECT_FALSE(quantizer_build_replayed(built.get(), 16, &splits));
    EXPECT_FALSE(quantizer_build_replayed(fed(0).get(), 255, &splits));
    EXPECT_FALSE(quantizer_build_replayed(fed(1).get(), 16, &splits));
    EXPECT_EQ(built->colour_count, 16);
}

// Runs of one colour, as in screenshots: a pixel takes the index of the pixel
// before it (nearest) or two before it (ordered dither, the same position) when
// its colour is the same. Every index, on one thread and in bands, is the one
// the colour gets at its dither position in a 2 x 2 image of that colour alone
// (too small for caches and the grid: the plain search).
TEST(Quantizer, RunsOfOneColourMapAsEachPixelAlone) {
    const uint32_t w = 640, h = 420;  // banded from 262,144 pixels
    std::mt19937 rng(17);
    std::vector<uint32_t> colours(300);
    for (uint32_t& c : colours) c = static_cast<uint32_t>(rng()) | 0xFF000000u;
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w;) {
            const uint32_t length = 1 + rng() % 40;
            const uint32_t a = colours[rng() % colours.size()], b = colours[rng() % colours.size()];
            const bool alternate = rng() % 3 == 0;  // a b a b ...: equal two apart, not one
            for (uint32_t k = 0; k < length && x < w; ++k, ++x) {
                const uint32_t c = alternate && k % 2 == 1 ? b : a;
                std::memcpy(&px[(size_t{y} * w + x) * 4], &c, 4);
            }
        }
    }
    const std::vector<uint8_t> pal = sampled_palette(px, 5, 64);
    auto fresh = [&](uint32_t threads) { return palette_quantizer(pal, threads); };
    // Each colour's indices alone: nearest, and ordered at positions 0 to 3.
    std::map<uint32_t, std::array<uint8_t, 5>> alone;
    for (uint32_t c : colours) {
        std::vector<uint8_t> tile(16);
        for (int k = 0; k < 4; ++k) std::memcpy(&tile[size_t(k) * 4], &c, 4);
        std::array<uint8_t, 5> got{};
        auto single = fresh(1);
        quantizer_map_nearest(single.get(), 1, tile.data(), &got[0]);
        quantizer_map_ordered(single.get(), 2, 2, tile.data(), &got[1]);
        alone[c] = got;
    }
    for (uint32_t threads : {1u, 3u}) {
        std::vector<uint8_t> nearest(size_t{w} * h), ordered(size_t{w} * h);
        auto a = fresh(threads);
        quantizer_map_nearest(a.get(), size_t{w} * h, px.data(), nearest.data());
        quantizer_map_ordered(a.get(), w, h, px.data(), ordered.data());
        size_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t{y} * w + x;
                uint32_t c;
                std::memcpy(&c, &px[i * 4], 4);
                const auto& want = alone.at(c);
                wrong += nearest[i] != want[0];
                wrong += ordered[i] != want[1 + (x & 1) + 2 * (y & 1)];
            }
        }
        EXPECT_EQ(wrong, 0u) << threads << " threads";
    }
}

// More distinct colours than a mapping's cache keeps, so that colours are
// dropped from it and met again; rows that repeat the row two above (a pixel
// takes the index of the pixel two rows up, never across the rows of another
// band); and the all-zero pixel word, which an empty cache slot also holds.
// Mapped whole, on one thread and in bands, every index is the one the same
// pixels get in pieces too small for a cache.
TEST(Quantizer, CacheEvictionsAndRowRepeatsDoNotChangeTheMapping) {
    const uint32_t w = 1024, h = 400;  // 409,600 pixels: banded, most of them distinct colours
    std::mt19937 rng(23);
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t{y} * w + x) * 4];
            const uint32_t kind = rng() % 8;
            if (y >= 2 && kind < 3) {
                std::memcpy(p, p - size_t{w} * 8, 4);  // the pixel two rows above
            } else if (kind == 3) {
                std::memset(p, 0, 4);
            } else {
                const uint32_t c = rng();
                std::memcpy(p, &c, 3);
                p[3] = 255;
            }
        }
    }
    const std::vector<uint8_t> pal = sampled_palette(px, 11, 200);
    auto fresh = [&](uint32_t threads) { return palette_quantizer(pal, threads); };
    const size_t n = size_t{w} * h;
    std::vector<uint8_t> nearest_pieces(n), ordered_pieces(n);
    auto pieces = fresh(1);
    for (size_t i = 0; i < n; i += w) quantizer_map_nearest(pieces.get(), w, &px[i * 4], &nearest_pieces[i]);
    for (uint32_t y = 0; y < h; y += 2)
        quantizer_map_ordered(pieces.get(), w, 2, &px[size_t{y} * w * 4], &ordered_pieces[size_t{y} * w]);
    ASSERT_LT(size_t{w} * 2, size_t{QV_QUANT_CACHE_MIN_PIXELS});
    for (uint32_t threads : {1u, 3u}) {
        std::vector<uint8_t> nearest(n, 0xEE), ordered(n, 0xEE);
        auto whole = fresh(threads);
        quantizer_map_nearest(whole.get(), n, px.data(), nearest.data());
        quantizer_map_ordered(whole.get(), w, h, px.data(), ordered.data());
        EXPECT_TRUE(nearest == nearest_pieces) << threads << " threads";
        EXPECT_TRUE(ordered == ordered_pieces) << threads << " threads";
    }
}

// A quantizer remembers found indices in its colour entries; a palette set
// after a mapping must map as on a quantizer that never mapped with the old one
// (small images map through the entries, large ones through a cache).
TEST(Quantizer, ANewPaletteAfterAMappingForgetsTheOldIndices) {
    constexpr int kColours = 16;
    for (const uint32_t side : {40u, 200u}) {
        const auto px = noisy_picture(side, side, 9);
        const size_t n = size_t{side} * side;
        auto fed = [&] {
            QuantizerPtr q(quantizer_create());
            quantizer_disable_transparency(q.get());
            quantizer_add(q.get(), px.data(), n);
            return q;
        };
        QuantizerPtr first = fed();
        quantizer_build(first.get(), kColours);
        std::vector<uint8_t> palette(kColours * 4);
        quantizer_get_palette(first.get(), palette.data(), kColours);
        std::vector<uint8_t> reversed(kColours * 4);
        for (int i = 0; i < kColours; ++i) std::memcpy(&reversed[i * 4], &palette[(kColours - 1 - i) * 4], 4);

        for (int how = 0; how < 3; ++how) {
            auto map = [&](QVQuantizer* q, std::vector<uint8_t>& out) {
                if (how == 0) quantizer_map_nearest(q, n, px.data(), out.data());
                if (how == 1) quantizer_map_ordered(q, side, side, px.data(), out.data());
                if (how == 2) quantizer_map_random(q, n, px.data(), out.data(), 7);
            };
            QuantizerPtr reused = fed();
            quantizer_set_palette(reused.get(), palette.data(), kColours);
            std::vector<uint8_t> before(n), after(n), fresh_out(n);
            map(reused.get(), before);
            quantizer_set_palette(reused.get(), reversed.data(), kColours);
            map(reused.get(), after);

            QuantizerPtr fresh = fed();
            quantizer_set_palette(fresh.get(), reversed.data(), kColours);
            map(fresh.get(), fresh_out);
            EXPECT_TRUE(after == fresh_out) << side << " " << how;
        }
    }
}
