// Google Benchmark timings of the engine's hot paths on generated images of 1 and
// 12 megapixels: the acceptance test (whole image and the block pass), the
// palette quantizer (table, build with refinement, mapping) and its nearest-entry
// kernel, one encode per output format, and the balanced PNG search. Run through
// `make bench` (or build/bin/bench_engine --benchmark_filter=...).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_internal.h"
#include "metric.h"
#include "metric_kernels.h"
#include "quantizer.h"
#include "quantizer_kernels.h"
#include "resize.h"
#include "png_writer.h"
#include "webp_encoder.h"

namespace {

// Each benchmark with a megapixel argument turns it into an index with at(), takes the matching
// dimensions from kSizes and the matching pixels from the shared Images, prepares its inputs, and
// then repeats one engine call in the timed loop. The three nearest-entry kernels take no argument
// and search 4,096 generated colours instead. Images is built once and read by all the picture
// benchmarks, so an engine call must leave its input pixels unchanged. What the engine allocates
// is released by the benchmark that asked for it. The registrations near the end run before main,
// which then picks and runs the benchmarks.
struct Size {
    uint32_t width, height;
};
// The benchmarks' argument is the megapixels: 1 (1155 x 866) or 12 (4000 x 3000).
constexpr Size kSizes[2] = {{1155, 866}, {4000, 3000}};

// A xorshift generator whose state is also its output. The state must not start at zero, because
// zero maps to itself and every draw would then be 0. The same seed gives the same pictures on
// each run, so timings stay comparable.
uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A photo-like picture: smooth gradients with sensor-like noise, opaque, so the
// quantizer sees hundreds of thousands of distinct colours.
std::vector<uint8_t> photo(Size size, uint32_t seed) {
    std::vector<uint8_t> px(size_t(size.width) * size.height * 4);
    uint32_t s = seed;
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
            uint8_t* p = &px[(size_t(y) * size.width + x) * 4];
            // One draw, -6 to 6, is shared by the three colours of a pixel as brightness grain;
            // the loop below adds a separate -2 to 2 to each colour. Red therefore runs from 20 -
            // 8 = 12 to 219 + 8 = 227.
            const int noise = int(next(s) % 13) - 6;
            const int base[3] = {int(x * 200 / size.width) + 20, int(y * 180 / size.height) + 40,
                                 int((x + y) * 120 / (size.width + size.height)) + 60};
            for (int c = 0; c < 3; ++c) {
                const int v = base[c] + noise + int(next(s) % 5) - 2;
                p[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
            p[3] = 255;
        }
    }
    return px;
}

// The same picture with small changes everywhere: a candidate that passes.
std::vector<uint8_t> nudged(const std::vector<uint8_t>& px, uint32_t seed) {
    std::vector<uint8_t> out = px;
    uint32_t s = seed;
    for (size_t i = 0; i < out.size(); ++i) {
        // Alpha bytes are skipped and stay 255, so the candidate is as opaque as the original and
        // only colours differ, each by at most 2.
        if (i % 4 == 3) continue;
        const int v = int(out[i]) + int(next(s) % 5) - 2;
        out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return out;
}

// Holds about 104 MB once built: an original and a candidate of 4 bytes per pixel at both sizes.
// Index 0 is the 1 megapixel pair and index 1 the 12 megapixel pair, in the order of kSizes.
struct Images {
    std::vector<uint8_t> original[2];
    std::vector<uint8_t> candidate[2];
    static const Images& get() {
        // The first call builds both sizes, even when a filter selects only one. Benchmarks call
        // get() ahead of their loop, which keeps this work out of the measured time, and the
        // references they keep stay valid until the program ends.
        static const Images images = [] {
            Images im;
            for (int i = 0; i < 2; ++i) {
                im.original[i] = photo(kSizes[i], 12345u + i);
                im.candidate[i] = nudged(im.original[i], 999u + i);
            }
            return im;
        }();
        return images;
    }
};

// Index into kSizes and the image sets of a benchmark's megapixel argument.
int at(const benchmark::State& state) {
    return state.range(0) == 12 ? 1 : 0;
}

// Borrows the vector's pixels without copying. The result must not outlive the vector or be passed
// to qv_free, and the const_cast is there only because QVImage holds a non-const pointer: a write
// through it would change the picture for later benchmarks.
QVImage image_of(const std::vector<uint8_t>& px, Size size) {
    return QVImage{const_cast<uint8_t*>(px.data()), size.width, size.height};
}

void set_pixels(benchmark::State& state, Size size) {
    // The cast comes first so that the whole product is 64-bit. At 12 megapixels a 32-bit product
    // would wrap after 357 iterations. Called after the loop, when the iteration count is final.
    state.SetItemsProcessed(int64_t(state.iterations()) * size.width * size.height);
    state.counters["MP"] = double(size.width) * size.height / 1e6;
}

void BM_AcceptCandidate(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& im = Images::get();
    QVImage original = image_of(im.original[at(state)], size);
    QVImage candidate = image_of(im.candidate[at(state)], size);
    for (auto _ : state)
        benchmark::DoNotOptimize(accept_candidate(&original, &candidate, QV_QUALITY_BALANCED));
    set_pixels(state, size);
}

void BM_CompareImagesGlobal(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& im = Images::get();
    QVImage original = image_of(im.original[at(state)], size);
    QVComparison c;
    for (auto _ : state) {
        compare_images(&c, &original, im.candidate[at(state)].data(), false);
        benchmark::DoNotOptimize(c);
    }
    set_pixels(state, size);
}

void BM_MetricBlocks(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& im = Images::get();
    const uint8_t* o = im.original[at(state)].data();
    const uint8_t* c = im.candidate[at(state)].data();
    for (auto _ : state) {
        uint64_t total = 0;
        for (uint32_t y0 = 0; y0 < size.height; y0 += QV_METRIC_BLOCK) {
            // Blocks in the last row and column are cut to what is left of the image. The
            // subtraction can't wrap, as the loop condition keeps y0 below the height. With blocks
            // of 8, for example, a height of 866 would end in a row 2 pixels high.
            const uint32_t bh = size.height - y0 < QV_METRIC_BLOCK ? size.height - y0 : QV_METRIC_BLOCK;
            for (uint32_t x0 = 0; x0 < size.width; x0 += QV_METRIC_BLOCK) {
                const uint32_t bw = size.width - x0 < QV_METRIC_BLOCK ? size.width - x0 : QV_METRIC_BLOCK;
                QVBlockSums sums;
                metric_block_plain(&sums, o, c, size.width, x0, y0, bw, bh);
                // Summing the results makes each block's output needed, so the compiler can't drop
                // the calls.
                total += sums.luma_sse + sums.lost;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    set_pixels(state, size);
}

void BM_QuantizerAdd(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& px = Images::get().original[at(state)];
    for (auto _ : state) {
        // A new quantizer for each iteration, since a reused one would already hold the picture's
        // colours and the insertions would no longer be measured. Creating and destroying it count
        // towards the time.
        QVQuantizer* q = quantizer_create();
        quantizer_add(q, px.data(), size_t(size.width) * size.height);
        benchmark::DoNotOptimize(q->arena);
        quantizer_destroy(q);
    }
    set_pixels(state, size);
}

// Table, 256-entry build and the four refinement rounds of reading the palette:
// the part of a palette candidate whose cost is the nearest-entry search.
void BM_QuantizerBuildPalette(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& px = Images::get().original[at(state)];
    uint8_t palette[256 * 4];
    for (auto _ : state) {
        QVQuantizer* q = quantizer_create();
        // Filling the table is part of this time too; subtract BM_QuantizerAdd at the same size to
        // estimate the build and the palette reading alone.
        quantizer_add(q, px.data(), size_t(size.width) * size.height);
        quantizer_build(q, 256);
        quantizer_get_palette(q, palette, 256);
        benchmark::DoNotOptimize(palette);
        quantizer_destroy(q);
    }
    set_pixels(state, size);
}

void BM_QuantizerMapNearest(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& px = Images::get().original[at(state)];
    const size_t n = size_t(size.width) * size.height;
    // The table and palette are prepared once, outside the timed loop. The pixels mapped later are
    // the same ones added here, so their colours are all in the table.
    QVQuantizer* q = quantizer_create();
    quantizer_add(q, px.data(), n);
    quantizer_build(q, 256);
    uint8_t palette[256 * 4];
    quantizer_get_palette(q, palette, 256);
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        // A fresh palette each time, so no colour keeps its index from the last round.
        quantizer_set_palette(q, palette, 256);
        // Walks each bucket's chain and marks its colours as unmapped. The clock is running here,
        // so the walk is included in the result.
        for (uint32_t b = 0; b < QV_QUANT_BUCKETS; ++b)
            for (QVQuantColor* c = q->buckets[b]; c != nullptr; c = c->next_in_bucket) c->palette_index = -1;
        quantizer_map_nearest(q, n, px.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    quantizer_destroy(q);
    set_pixels(state, size);
}

void BM_QuantizerMapOrdered(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& px = Images::get().original[at(state)];
    const size_t n = size_t(size.width) * size.height;
    std::vector<uint8_t> out(n);
    uint8_t palette[256 * 4];
    for (auto _ : state) {
        // The loop starts with the clock running, so it is paused while a fresh quantizer is
        // filled and built; only the ordered mapping is timed.
        state.PauseTiming();
        QVQuantizer* q = quantizer_create();
        quantizer_add(q, px.data(), n);
        quantizer_build(q, 256);
        quantizer_get_palette(q, palette, 256);
        state.ResumeTiming();
        quantizer_map_ordered(q, size.width, size.height, px.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        quantizer_destroy(q);
        // The clock must run again before the iteration ends, because the library stops it itself
        // after the last one and the next iteration begins by pausing it.
        state.ResumeTiming();
    }
    set_pixels(state, size);
}

// The kernels alone: nearest of 256 entries laid out as the quantizer's nodes
// (plain), packed and searched over the sorted entries (the engine's), and packed
// over every entry, for 4,096 colours. Uniform random colours are the sorted
// search's worst case; the mapping benchmarks above show it on a picture.
void BM_QuantNearestPacked(benchmark::State& state) {
    QVQuantizer* q = quantizer_create();
    uint8_t palette[256 * 4];
    // The three kernel benchmarks use this seed and draw the palette first, then the colours, so
    // they search identical data. Changing the seed or the order in one of them would make their
    // timings incomparable.
    uint32_t s = 7;
    for (auto& b : palette) b = uint8_t(next(s));
    quantizer_set_palette(q, palette, 256);
    QVQuantPacked packed;
    // The stride from one node's mean to the next is counted in doubles, not bytes: a node of 64
    // bytes would give 8. Packing happens once, before the loop, so its cost is not measured.
    quant_pack_means(&packed, q->nodes[0].mean, sizeof(QVQuantNode) / sizeof(double), 256);
    std::vector<double> colours(4096 * 4);
    // Components run from 0.000 to 0.999 in steps of 0.001, four to a colour.
    for (auto& c : colours) c = double(next(s) % 1000) / 1000.0;
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i < 4096; ++i) sum += quant_nearest_packed(&packed, &colours[i * 4]);
        benchmark::DoNotOptimize(sum);
    }
    quantizer_destroy(q);
    // Items are lookups here, not pixels, so the reported rate is colours searched per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

void BM_QuantNearestPackedAll(benchmark::State& state) {
    QVQuantizer* q = quantizer_create();
    uint8_t palette[256 * 4];
    uint32_t s = 7;
    for (auto& b : palette) b = uint8_t(next(s));
    quantizer_set_palette(q, palette, 256);
    QVQuantPacked packed;
    quant_pack_means(&packed, q->nodes[0].mean, sizeof(QVQuantNode) / sizeof(double), 256);
    std::vector<double> colours(4096 * 4);
    for (auto& c : colours) c = double(next(s) % 1000) / 1000.0;
    for (auto _ : state) {
        int sum = 0;
        // Differs from BM_QuantNearestPacked only in this call, so the gap between the two timings
        // is what the sorted search saves or costs.
        for (size_t i = 0; i < 4096; ++i) sum += quant_nearest_packed_all(&packed, &colours[i * 4]);
        benchmark::DoNotOptimize(sum);
    }
    quantizer_destroy(q);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

void BM_QuantNearestKernel(benchmark::State& state) {
    QVQuantizer* q = quantizer_create();
    uint8_t palette[256 * 4];
    uint32_t s = 7;
    for (auto& b : palette) b = uint8_t(next(s));
    quantizer_set_palette(q, palette, 256);
    std::vector<double> colours(4096 * 4);
    for (auto& c : colours) c = double(next(s) % 1000) / 1000.0;
    for (auto _ : state) {
        int sum = 0;
        // Searches the quantizer's own nodes, so no packed copy is made.
        for (size_t i = 0; i < 4096; ++i) sum += quantizer_nearest(q, &colours[i * 4]);
        benchmark::DoNotOptimize(sum);
    }
    quantizer_destroy(q);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

void BM_EncodePngFast(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    QVImage image = image_of(Images::get().original[at(state)], size);
    for (auto _ : state) {
        QVBuffer b = encode_png_fast(&image);
        benchmark::DoNotOptimize(b.size);
        // The encoded buffer belongs to the caller. Freeing it inside the loop adds to the time
        // but keeps memory flat over many iterations.
        qv_free(b.data);
    }
    set_pixels(state, size);
}

void BM_EncodeWebpLossy75(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    QVImage image = image_of(Images::get().original[at(state)], size);
    for (auto _ : state) {
        QVBuffer b = encode_webp(&image, false, 0, nullptr, false, nullptr, 75.0f);
        benchmark::DoNotOptimize(b.size);
        qv_free(b.data);
    }
    set_pixels(state, size);
}

void BM_EncodeJpeg75(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    const auto& px = Images::get().original[at(state)];
    for (auto _ : state) {
        // The fourth argument is the row stride in bytes, 16,000 for a width of 4000.
        QVBuffer b = encode_jpeg_rows(px.data(), size.width, size.height, size_t(size.width) * 4, 75, false,
                                      false, false);
        benchmark::DoNotOptimize(b.size);
        qv_free(b.data);
    }
    set_pixels(state, size);
}

// The extreme search's scaler: 70% of each side.
void BM_Resize70(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    QVImage image = image_of(Images::get().original[at(state)], size);
    for (auto _ : state) {
        QVImage small = resize_image(&image, 70, false);
        benchmark::DoNotOptimize(small.rgba);
        qv_free(small.rgba);
    }
    // The rate counts source pixels, not those of the smaller result: 4000 x 3000 is counted
    // although 2800 x 2100 comes out.
    set_pixels(state, size);
}

// The whole balanced PNG search of a PNG original, as qv_encode runs it.
void BM_BalancedPngSearch(benchmark::State& state) {
    const Size size = kSizes[at(state)];
    QVImage image = image_of(Images::get().original[at(state)], size);
    // Encoded once, outside the timing, to stand as the original file's bytes. Each qv_encode call
    // reads it, so it is freed only after the loop.
    QVBuffer plain = encode_png_auto(&image);
    QVStrategy strategy;
    qv_default_strategy(&strategy);
    for (auto _ : state) {
        QVBuffer b = qv_encode(&image, QV_FORMAT_PNG, QV_FORMAT_PNG, QV_QUALITY_BALANCED, plain.data,
                               plain.size, nullptr, 0, 1, &strategy);
        benchmark::DoNotOptimize(b.size);
        qv_free(b.data);
    }
    qv_free(plain.data);
    set_pixels(state, size);
}

// Registers a benchmark at both sizes, with names such as BM_Resize70/MP:12 for the filter. It has
// no closing semicolon, so that a use can append calls such as Iterations.
#define QV_BENCH_SIZES(bm, unit) BENCHMARK(bm)->Arg(1)->Arg(12)->Unit(unit)->ArgName("MP")

QV_BENCH_SIZES(BM_AcceptCandidate, benchmark::kMillisecond);
QV_BENCH_SIZES(BM_CompareImagesGlobal, benchmark::kMillisecond);
QV_BENCH_SIZES(BM_MetricBlocks, benchmark::kMillisecond);
QV_BENCH_SIZES(BM_QuantizerAdd, benchmark::kMillisecond);
// A fixed count replaces the library's own choice, which repeats a benchmark until enough measured
// time has passed. For BM_QuantizerMapOrdered that would also repeat the paused rebuild, which the
// measured time leaves out.
QV_BENCH_SIZES(BM_QuantizerBuildPalette, benchmark::kMillisecond)->Iterations(2);
QV_BENCH_SIZES(BM_QuantizerMapNearest, benchmark::kMillisecond)->Iterations(3);
QV_BENCH_SIZES(BM_QuantizerMapOrdered, benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QuantNearestKernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuantNearestPacked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuantNearestPackedAll)->Unit(benchmark::kMicrosecond);
QV_BENCH_SIZES(BM_EncodePngFast, benchmark::kMillisecond);
QV_BENCH_SIZES(BM_EncodeWebpLossy75, benchmark::kMillisecond)->Iterations(2);
QV_BENCH_SIZES(BM_EncodeJpeg75, benchmark::kMillisecond);
QV_BENCH_SIZES(BM_Resize70, benchmark::kMillisecond);
QV_BENCH_SIZES(BM_BalancedPngSearch, benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Must stay outside the unnamed namespace: it defines main, which needs external linkage for the
// program to link.
BENCHMARK_MAIN();
