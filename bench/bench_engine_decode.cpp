// Google Benchmark timings of qv_decode_file on crafted files whose cost lies in
// their structure rather than their pixels: a PNG whose image data follows
// 64 MiB of empty chunks (the animation pre-scan walks every chunk head before
// the image source is asked).
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_internal.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A 16 x 16 gray PNG with `empties` empty private ancillary chunks before its IDAT.
std::string write_chunky_png(size_t empties) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 0, 0, 0, 0});
    std::vector<uint8_t> empty_chunk;
    chunk(empty_chunk, "qvZz", {});
    for (size_t i = 0; i < empties; ++i) png.insert(png.end(), empty_chunk.begin(), empty_chunk.end());
    std::vector<uint8_t> raw(16 * 17, 0);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> idat(size);
    compress(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    idat.resize(size);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    const char* dir = getenv("TMPDIR");
    std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/qv-bench-chunky-" + std::to_string(getpid()) + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return path;
}

void BM_DecodeFileEmptyChunks(benchmark::State& state) {
    constexpr size_t kEmpties = (size_t{64} << 20) / 12;
    const std::string path = write_chunky_png(kEmpties);
    for (auto _ : state) {
        QVImage image = {nullptr, 0, 0};
        benchmark::DoNotOptimize(qv_decode_file(path.c_str(), "public.png", &image));
        qv_free(image.rgba);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEmpties * 12));
}

}  // namespace

BENCHMARK(BM_DecodeFileEmptyChunks)->Unit(benchmark::kMillisecond);
