// Lossless PNG output: the candidates, the reduction rule, the job runner and its
// threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "png_jobs.h"
#include "png_lossless.h"
#include "png_writer.h"
#include "test_files.h"
#include "trace.h"

namespace {

std::vector<uint8_t> take(QVBuffer b) {
    std::vector<uint8_t> v(b.data, b.data + b.size);
    std::free(b.data);
    return v;
}

// Threads of this process now.
int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// A joined thread can still be listed for a moment while the kernel reaps it,
// so the count is read again until it falls back to `expected` or a second passes.
int thread_count_settled_at(int expected) {
    int now = thread_count();
    for (int i = 0; i < 100 && now != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = thread_count();
    }
    return now;
}

// A photo-like picture: smooth ramps with fine noise in the lowest `noise_bits`,
// so that posterizing pays (noise_bits 2) or changes nothing (values in steps of 4
// and noise_bits 0).
std::vector<uint8_t> noisy_rgba(uint32_t w, uint32_t h, int noise_bits, bool steps_of_four = false) {
    std::mt19937 random(7);
    std::vector<uint8_t> p = qvtest::gradient_rgba(w, h);
    for (size_t i = 0; i < p.size(); ++i) {
        if (i % 4 == 3) continue;
        int v = p[i];
        if (steps_of_four) v &= 0xFC;
        if (noise_bits > 0) v = (v & ~((1 << noise_bits) - 1)) | int(random() & ((1u << noise_bits) - 1));
        p[i] = uint8_t(v);
    }
    return p;
}

int png_colour_type(const std::vector<uint8_t>& png) {
    return png.size() > 25 ? png[25] : -1;
}

}  // namespace

TEST(PngLossless, ReductionRule) {
    struct Case {
        size_t reference, limit;
    } cases[] = {{49, 48}, {5000, 4900}, {100, 98}, {1, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.limit, png_reduction_limit(c.reference)) << c.reference;
    EXPECT_TRUE(png_improves_on(48, 49));
    EXPECT_FALSE(png_improves_on(49, 49));
    EXPECT_TRUE(png_improves_on(4900, 5000));
    EXPECT_FALSE(png_improves_on(4901, 5000));
    EXPECT_FALSE(png_improves_on(0, 5000));
    EXPECT_FALSE(png_improves_on(10, 0));
}

TEST(PngLossless, WithoutOriginalTheFirstCandidateIsAPlainEncode) {
    // Values in steps of 4: posterizing by 2 or 4 changes nothing, so nothing
    // beats the plain encode by 2%.
    std::vector<uint8_t> pixels = noisy_rgba(120, 90, 0, true);
    const QVImage image{pixels.data(), 120, 90};
    qvtrace::Recording rec;
    std::vector<uint8_t> out = take(encode_png_lossless(nullptr, 0, &image, 1));
    EXPECT_EQ(take(encode_png_auto(&image)), out);
    // Both posterized files were still tried.
    int posterized = 0;
    for (const auto& e : rec.candidates())
        posterized += e.encoder == "png_colour" && (e.setting == 2 || e.setting == 4);
    EXPECT_EQ(2, posterized);
}

TEST(PngLossless, PosterizedFilesWinOnlyByTwoPercent) {
    // Noise in the lowest two bits: posterizing by 4 removes it.
    std::vector<uint8_t> pixels = noisy_rgba(160, 120, 2);
    const QVImage image{pixels.data(), 160, 120};
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, 160, 120);

    // The original re-compressed loses to the posterized file.
    std::vector<uint8_t> out = take(encode_png_lossless(original.data(), original.size(), &image, 1));
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.size(), png_reduction_limit(original.size()));
    QVImage decoded{nullptr, 0, 0};
    ASSERT_EQ(QV_DECODE_OK, decode_png_memory(out.data(), out.size(), &decoded));
    EXPECT_NE(0, std::memcmp(decoded.rgba, pixels.data(), pixels.size()));  // posterized
    qv_free(decoded.rgba);

    // Bytes that are no PNG give no first candidate; a posterized file is returned
    // only when it is 2% smaller than those bytes.
    std::vector<uint8_t> not_png(out.size() * 2, 'x');
    {
        qvtrace::Recording rec;
        std::vector<uint8_t> r = take(encode_png_lossless(not_png.data(), not_png.size(), &image, 1));
        EXPECT_FALSE(r.empty());
        EXPECT_LE(r.size(), png_reduction_limit(not_png.size()));
        ASSERT_FALSE(rec.candidates().empty());
        EXPECT_EQ("png_recompress", rec.candidates()[0].encoder);
        EXPECT_EQ(0u, rec.candidates()[0].size);
    }
    std::vector<uint8_t> small_not_png(out.size(), 'x');
    small_not_png.resize(out.size() + out.size() / 100);  // the file would be only 1% smaller
    EXPECT_TRUE(take(encode_png_lossless(small_not_png.data(), small_not_png.size(), &image, 1)).empty());
}

TEST(PngLossless, GrayImageGetsAGrayFile) {
    std::vector<uint8_t> pixels = qvtest::gray_text_page_rgba(200, 120);
    const QVImage image{pixels.data(), 200, 120};
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, 200, 120);  // written as RGBA
    std::vector<uint8_t> out = take(encode_png_lossless(original.data(), original.size(), &image, 1));
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), original.size());
    EXPECT_EQ(0, png_colour_type(out));
    QVImage decoded{nullptr, 0, 0};
    ASSERT_EQ(QV_DECODE_OK, decode_png_memory(out.data(), out.size(), &decoded));
    EXPECT_EQ(0, std::memcmp(decoded.rgba, pixels.data(), pixels.size()));
    qv_free(decoded.rgba);
}

TEST(PngLossless, JobPlacement) {
    struct Case {
        size_t count;
        uint32_t threads;
        std::vector<bool> on_thread;
    } cases[] = {
        {3, 1, {false, false, false}}, {3, 2, {false, false, true}}, {3, 3, {false, true, true}},
        {2, 3, {false, true}},         {2, 1, {false, false}},       {1, 2, {true}},
    };
    for (const Case& c : cases) {
        bool placed[3] = {true, true, true};
        plan_png_jobs(c.count, c.threads, placed);
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(c.on_thread[i], placed[i]) << c.count << "/" << c.threads;
    }
}

TEST(PngLossless, JobsGiveTheSameFilesOnAnyNumberOfThreads) {
    std::vector<uint8_t> pixels = noisy_rgba(90, 70, 2);
    const QVImage image{pixels.data(), 90, 70};
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, 90, 70);
    auto run = [&](uint32_t threads) {
        QVPngJob jobs[3] = {};
        for (QVPngJob& j : jobs) {
            j.image = &image;
            j.size_cap = QV_PNG_NO_CAP;
        }
        jobs[0].original = original.data();
        jobs[0].original_size = original.size();
        jobs[1].posterize_step = 2;
        jobs[2].posterize_step = 4;
        run_png_jobs(jobs, 3, threads);
        std::vector<std::vector<uint8_t>> out;
        for (QVPngJob& j : jobs) out.push_back(take(j.result));
        return out;
    };
    const int before = thread_count();
    const auto one = run(1);
    EXPECT_FALSE(one[1].empty());
    EXPECT_FALSE(one[2].empty());
    EXPECT_EQ(one, run(2));
    EXPECT_EQ(one, run(3));
    EXPECT_EQ(before, thread_count_settled_at(before));
}

TEST(PngLossless, LargeImageGivesTheSameBytesOnOneAndThreeThreadsAndLeavesNoThread) {
    // 2,000,000 pixels: with two or more threads the candidates run at once.
    const uint32_t w = 1600, h = 1250;
    std::vector<uint8_t> pixels = qvtest::gradient_rgba(w, h);
    const QVImage image{pixels.data(), w, h};
    const std::vector<uint8_t> original = qvtest::png_bytes(pixels, w, h);

    const int before = thread_count();
    const std::vector<uint8_t> one = take(encode_png_lossless(original.data(), original.size(), &image, 1));
    const std::vector<uint8_t> three = take(encode_png_lossless(original.data(), original.size(), &image, 3));
    EXPECT_EQ(before, thread_count_settled_at(before));
    ASSERT_FALSE(one.empty());
    EXPECT_LT(one.size(), original.size());
    EXPECT_EQ(one, three);

    // Without original bytes too.
    EXPECT_EQ(take(encode_png_lossless(nullptr, 0, &image, 1)),
              take(encode_png_lossless(nullptr, 0, &image, 3)));
    EXPECT_EQ(before, thread_count_settled_at(before));
}
