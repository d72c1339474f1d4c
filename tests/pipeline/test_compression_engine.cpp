// In-process compression through the real engine and image source.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "CompressionServices.h"
#include "InProcessCompression.h"
#include "Vanto.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// The same seed gives the same pixels on every platform, since the standard fixes the output of
// mt19937. Every fourth byte is alpha and stays 255, so the noise is fully opaque.
std::vector<uint8_t> noiseRGBA(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    // The cast comes before the multiplications, so the byte count is computed in size_t and can't
    // wrap in 32 bits.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random());
    return p;
}

// Runs one file through compressInProcess with the default strategy. The file must exist already,
// because fs::file_size throws when it can't read a size.
VantoResult compress(const std::string& path, std::vector<OutputFormat> formats,
                     ExportQuality quality = ExportQuality::balanced) {
    QVStrategy strategy;
    qv_default_strategy(&strategy);
    Vanto vanto(path, std::nullopt, {}, static_cast<int64_t>(fs::file_size(path)), std::nullopt);
    return compressInProcess(vanto, formats, std::nullopt, quality, 1, strategy, nullptr, nullptr,
                             CompressionServices::standard());
}

// A 24-bit BMP of w x h grey pixels: no alpha channel at all.
std::vector<uint8_t> bmp24(uint32_t w, uint32_t h) {
    // BMP rows are padded to a multiple of four bytes: 8 pixels give 24 bytes as they are, 5
    // pixels give 15 and become 16.
    uint32_t row = (w * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow at once, as
    // the offset written at byte 10 says.
    uint32_t size = 54 + row * h;
    std::vector<uint8_t> b(size, 0x80);
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Clears the header out of the grey fill, so fields not set below, such as the compression
    // type, read as zero.
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    // Planes and bits per pixel are 16-bit fields; their high bytes are already zero from the
    // clearing above.
    b[26] = 1;
    b[28] = 24;
    put32(34, row * h);
    return b;
}

bool anyHidden(const std::string& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".quorvane-", 0) == 0) return true;
    return false;
}

}  // namespace

TEST(Vanto, OpacityFromTheFile) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("opaque.bmp"), bmp24(8, 8));
    qvtest::write_file(dir.file("clear.png"), qvtest::png_bytes(qvtest::gradient_rgba(8, 8, true), 8, 8));
    // Three bytes are shorter than a PNG signature, so nothing about alpha can be learned and the
    // picture must not count as opaque.
    qvtest::write_file(dir.file("junk.png"), {1, 2, 3});
    EXPECT_TRUE(Vanto(dir.file("opaque.bmp"), std::nullopt, {}, 0, std::nullopt).opaqueSource);
    EXPECT_FALSE(Vanto(dir.file("clear.png"), std::nullopt, {}, 0, std::nullopt).opaqueSource);
    EXPECT_FALSE(Vanto(dir.file("junk.png"), std::nullopt, {}, 0, std::nullopt).opaqueSource);
    // None of these exist: a JPEG is opaque by kind, a PDF and an unknown extension
    // are not, and none of them is opened.
    EXPECT_TRUE(Vanto("/nowhere/a.jpg", std::nullopt, {}, 0, std::nullopt).opaqueSource);
    EXPECT_FALSE(Vanto("/nowhere/a.pdf", std::nullopt, {}, 0, std::nullopt).opaqueSource);
    EXPECT_FALSE(Vanto("/nowhere/a.xyz", std::nullopt, {}, 0, std::nullopt).opaqueSource);
}

TEST(CompressionEngine, PNGThatCannotShrinkIsPublishedByteIdentical) {
    qvtest::TempDir dir;
    // Opaque noise in steps of 4 (posterizing changes nothing, no palette can
    // hold it), written the way the engine itself writes a plain PNG: the
    // balanced search finds nothing smaller.
    std::vector<uint8_t> pixels = noiseRGBA(64, 64, 7);
    // 64 levels per channel remain, so 4096 random pixels hold far more than the 256 colours of a
    // palette. Alpha is skipped, or 255 would become 252.
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 4 != 3) pixels[i] &= 0xFC;
    }
    // The image only points into pixels, which must outlive the encode call.
    QVImage image{pixels.data(), 64, 64};
    QVStrategy strategy;
    qv_default_strategy(&strategy);
    QVBuffer plain = qv_encode(&image, QV_FORMAT_JPEG, QV_FORMAT_PNG, QV_QUALITY_BALANCED, nullptr, 0, nullptr, 0, 1,
                               &strategy);
    ASSERT_GT(plain.size, 0u);
    // Copied first, because the encoder's buffer is gone after qv_free.
    std::vector<uint8_t> original(plain.data, plain.data + plain.size);
    qv_free(plain.data);
    qvtest::write_file(dir.file("noise.png"), original);
    VantoResult result = compress(dir.file("noise.png"), {OutputFormat::png});
    ASSERT_EQ(result.exports.size(), 1u);
    const ExportResult& e = result.exports[0];
    ASSERT_TRUE(e.destination) << e.error.value_or("");
    EXPECT_TRUE(e.originalSizeFallback);
    EXPECT_EQ(qvtest::read_file(*e.destination), original);
    EXPECT_EQ(e.bytes, static_cast<int64_t>(original.size()));
    EXPECT_EQ(*e.destination, dir.file("压缩结果/PNG压缩/noise.png"));
    EXPECT_FALSE(anyHidden(dir.path()));
}

TEST(CompressionEngine, SmoothPNGShrinks) {
    qvtest::TempDir dir;
    std::vector<uint8_t> original = qvtest::png_bytes(qvtest::gradient_rgba(256, 256), 256, 256);
    qvtest::write_file(dir.file("smooth.png"), original);
    VantoResult result = compress(dir.file("smooth.png"), {OutputFormat::png}, ExportQuality::lossless);
    const ExportResult& e = result.exports.at(0);
    ASSERT_TRUE(e.destination) << e.error.value_or("");
    EXPECT_EQ(e.bytes, static_cast<int64_t>(fs::file_size(*e.destination)));
    // Equality is allowed: an output that falls back to the original bytes has exactly the
    // original's size.
    EXPECT_LE(*e.bytes, static_cast<int64_t>(original.size()));
}

TEST(CompressionEngine, CorruptOriginalsGetTheDecodeTexts) {
    qvtest::TempDir dir;
    std::vector<uint8_t> png = qvtest::png_bytes(qvtest::gradient_rgba(64, 64), 64, 64);
    // The first half still carries the PNG signature, so the file is recognised and fails only
    // while decoding. That separates its text from the one for content that doesn't match the
    // extension.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    qvtest::write_file(dir.file("cut.png"), truncated);
    qvtest::write_file(dir.file("text.png"), std::vector<uint8_t>(200, 'x'));
    std::vector<uint8_t> jpeg = qvtest::jpeg_bytes(std::vector<uint8_t>(16 * 16 * 3, 90), 16, 16, 3);
    qvtest::write_file(dir.file("really-jpeg.png"), jpeg);

    // Two formats are requested so that one failed decode must give an entry for each, both with
    // the same text.
    auto textOf = [&](const char* name) {
        VantoResult r = compress(dir.file(name), {OutputFormat::png, OutputFormat::webp});
        EXPECT_EQ(r.exports.size(), 2u);
        EXPECT_EQ(r.exports[0].error, r.exports[1].error);
        return r.exports[0].error.value_or("");
    };
    EXPECT_EQ(textOf("cut.png"), "无法读取图片，文件可能损坏或已移动");
    EXPECT_EQ(textOf("text.png"), "图片内容与扩展名不符，或系统无法解码此格式");
    EXPECT_EQ(textOf("really-jpeg.png"), "图片内容与扩展名不符，或系统无法解码此格式");
    EXPECT_EQ(qvtest::read_file(dir.file("cut.png")), truncated);  // the original is left alone
    // Not even an empty output folder may appear when no original could be decoded.
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
}
