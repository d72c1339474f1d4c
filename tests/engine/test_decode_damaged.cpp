// Truncated and garbled files of every format: each gives a status, never a crash,
// and (under the sanitizer build) no leak or bad access.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <cstring>

#include "engine_internal.h"
#include "test_files.h"

using namespace qvtest;

namespace {

// Makes small 48 x 40 files of many formats in memory, then runs them through qv_decode_file
// whole, damaged and on several threads. Each test builds its own list with samples(), writes the
// bytes to a temporary directory and decodes them under the sample's uti. Damage can still leave a
// decodable file, so the damage tests accept any status in the enum's range rather than demand a
// failure. A decode starts from a null QVImage, and its pixels go back through qv_free before the
// next one.
struct Sample {
    const char* name;
    const char* uti;
    std::vector<uint8_t> bytes;
};

// The sides differ so that a quarter turn shows: the JPEG, WebP and TIFF samples carry orientation
// 6 and come out 40 x 48.
std::vector<Sample> samples() {
    const auto rgba = gradient_rgba(48, 40, true);
    const auto opaque = gradient_rgba(48, 40);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < opaque.size(); i += 4)
        rgb.insert(rgb.end(), {opaque[i], opaque[i + 1], opaque[i + 2]});
    std::vector<uint8_t> indices(48 * 40);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 7);
    // Seven RGB triples, one for each index 0 to 6 that i % 7 gives; index 3 is the frame's
    // transparent one.
    std::vector<uint8_t> palette = {0,   0,   0,   255, 0, 0,   0,   255, 0,   0,  0,
                                    255, 255, 255, 0,   0, 255, 255, 255, 255, 255};
    GifFrame frame{indices, 0, 0, 48, 40, 3};

    std::vector<Sample> s = {
        {"png", "public.png", png_bytes(rgba, 48, 40)},
        {"png with iCCP", "public.png",
         png_insert_chunk(png_bytes(rgba, 48, 40), iccp_chunk(display_p3_profile()))},
        {"jpeg", "public.jpeg", jpeg_with_orientation(jpeg_bytes(rgb, 48, 40, 3), 6)},
        {"progressive-free cmyk jpeg", "public.jpeg",
         jpeg_cmyk_bytes(std::vector<uint8_t>(48 * 40 * 4, 99), 48, 40, true)},
        {"webp", "org.webmproject.webp", webp_with_chunk(webp_bytes(rgba, 48, 40), "EXIF", exif_block(6))},
        {"tiff", "public.tiff", tiff_bytes({TiffPage{rgba, 48, 40, true, false, 6, {}}})},
        {"gif", "com.compuserve.gif", gif_bytes(48, 40, palette, {frame})},
        {"bmp", "com.microsoft.bmp", bmp_bytes(rgba, 48, 40)},
        {"psd", "com.adobe.photoshop-image", psd_bytes(rgba, 48, 40, true)},
    };
    // heif_bytes gives an empty vector when it cannot encode, so the list holds 9 to 11 samples
    // and callers must go by its size.
    auto heic = heif_bytes(rgba, 48, 40, false);
    if (!heic.empty()) s.push_back({"heic", "public.heic", heic});
    auto avif = heif_bytes(rgba, 48, 40, true);
    if (!avif.empty()) s.push_back({"avif", "public.avif", avif});
    return s;
}

// Relies on QV_DECODE_OK being the lowest status and QV_DECODE_ANIMATED the highest; a status
// added outside that range would fail here.
bool valid_status(QVDecodeStatus s) {
    return s >= QV_DECODE_OK && s <= QV_DECODE_ANIMATED;
}

}  // namespace

TEST(DecodeDamaged, EveryFormatDecodesWhole) {
    TempDir dir;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        std::string path = dir.file("whole");
        write_file(path, s.bytes);
        QVImage image = {nullptr, 0, 0};
        EXPECT_EQ(qv_decode_file(path.c_str(), s.uti, &image), QV_DECODE_OK);
        EXPECT_TRUE(image.width == 48 || image.width == 40);  // orientation 6 swaps
        qv_free(image.rgba);
    }
}

TEST(DecodeDamaged, TruncatedAndGarbledFilesGiveAStatus) {
    TempDir dir;
    std::string path = dir.file("damaged");
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const size_t n = s.bytes.size();
        std::vector<std::vector<uint8_t>> variants;
        // Cuts: inside the signature, the header, and all through the data.
        for (size_t cut : {size_t(1), size_t(4), size_t(8), size_t(12), size_t(16), size_t(24), size_t(33),
                           size_t(60), n / 4, n / 2, n * 3 / 4, n - 16, n - 1}) {
            // For a file under 16 bytes n - 16 wraps round to a huge value, which this test drops
            // along with cuts past the end.
            if (cut < n) variants.emplace_back(s.bytes.begin(), s.bytes.begin() + cut);
        }
        // Garbling: runs of bytes overwritten at several places, and every 7th byte flipped
        // past the first 16.
        for (size_t at : {size_t(8), size_t(14), size_t(20), size_t(30), n / 3, n / 2, n - 40}) {
            if (at + 12 > n) continue;
            auto v = s.bytes;
            // A fixed pattern, so each run writes the same damage: 0xA5, then 0xA5 ^ 37 = 0x80,
            // and so on.
            for (size_t i = 0; i < 12; ++i) v[at + i] = uint8_t(0xA5 ^ (i * 37));
            variants.push_back(v);
        }
        // The first 16 bytes stay whole so that the damage reaches code behind the signature
        // check.
        auto flipped = s.bytes;
        for (size_t i = 16; i < n; i += 7) flipped[i] ^= 0xFF;
        variants.push_back(flipped);

        for (size_t i = 0; i < variants.size(); ++i) {
            SCOPED_TRACE(i);
            write_file(path, variants[i]);
            QVImage image = {nullptr, 0, 0};
            QVDecodeStatus status = qv_decode_file(path.c_str(), s.uti, &image);
            EXPECT_TRUE(valid_status(status)) << status;
            if (status == QV_DECODE_OK) {
                EXPECT_NE(image.rgba, nullptr);
                EXPECT_GT(image.width, 0u);
                EXPECT_GT(image.height, 0u);
            } else {
                // A failed decode must leave the pointer null, or the qv_free below would be
                // handed memory the caller does not own.
                EXPECT_EQ(image.rgba, nullptr);
            }
            qv_free(image.rgba);

            // The in-memory decoders take every variant of every format too.
            QVImage mem = {nullptr, 0, 0};
            EXPECT_TRUE(valid_status(decode_png_memory(variants[i].data(), variants[i].size(), &mem)));
            qv_free(mem.rgba);
            // Cleared again because a failing decoder may leave the struct untouched, and the
            // pointer just freed would then be freed twice.
            mem = {nullptr, 0, 0};
            EXPECT_TRUE(valid_status(decode_webp_memory(variants[i].data(), variants[i].size(), &mem)));
            qv_free(mem.rgba);
        }
    }
}

TEST(DecodeDamaged, RandomlyMutatedFilesGiveAStatus) {
    // A fixed seed keeps failures reproducible; QV_DAMAGE_ROUNDS asks for a longer run.
    const char* env = std::getenv("QV_DAMAGE_ROUNDS");
    const int rounds = env != nullptr ? std::atoi(env) : 30;
    uint32_t seed = 0x5eed1234;
    // A linear congruential generator modulo 2^32. Its low bits repeat after short periods, so the
    // low 8 are dropped. The state runs on across samples, so the edits in a round depend on all
    // the draws before it.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    TempDir dir;
    std::string path = dir.file("mutated");
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        for (int r = 0; r < rounds; ++r) {
            auto v = s.bytes;
            int edits = 1 + int(next() % 8);
            // The right side is evaluated first, so the new byte is drawn before its position.
            // Edits may hit the same place twice.
            for (int e = 0; e < edits; ++e) v[next() % v.size()] = uint8_t(next());
            // About one round in three also cuts the file, to between 1 byte and its full length,
            // never to nothing.
            if (next() % 3 == 0) v.resize(1 + next() % v.size());
            write_file(path, v);
            QVImage image = {nullptr, 0, 0};
            QVDecodeStatus status = qv_decode_file(path.c_str(), s.uti, &image);
            EXPECT_TRUE(valid_status(status)) << "round " << r;
            qv_free(image.rgba);
        }
    }
}

TEST(DecodeDamaged, ConcurrentDecodesAgree) {
    // Every reader on four threads at once gives what it gives alone: no shared state.
    TempDir dir;
    const auto all = samples();
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> alone;
    for (size_t i = 0; i < all.size(); ++i) {
        paths.push_back(dir.file("s" + std::to_string(i)));
        write_file(paths.back(), all[i].bytes);
        QVImage image = {nullptr, 0, 0};
        // Has to stop the test on failure, as the next line reads the pixels through the pointer.
        ASSERT_EQ(qv_decode_file(paths.back().c_str(), all[i].uti, &image), QV_DECODE_OK) << all[i].name;
        alone.emplace_back(image.rgba, image.rgba + size_t(image.width) * image.height * 4);
        qv_free(image.rgba);
    }
    // One counter per thread, so the threads write to separate elements and need no lock.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (size_t k = 0; k < all.size(); ++k) {
                    // Each thread starts one sample further on, so different formats overlap: with
                    // 9 samples thread 3 goes 3 to 8, then 0 to 2.
                    size_t i = (k + size_t(t)) % all.size();
                    QVImage image = {nullptr, 0, 0};
                    // The pixels are only read after an OK status, since || stops at a failure.
                    if (qv_decode_file(paths[i].c_str(), all[i].uti, &image) != QV_DECODE_OK ||
                        std::vector<uint8_t>(image.rgba,
                                             image.rgba + size_t(image.width) * image.height * 4) != alone[i])
                        ++mismatches[size_t(t)];
                    qv_free(image.rgba);
                }
            }
        });
    }
    // The counters may be read only once every thread has ended.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
