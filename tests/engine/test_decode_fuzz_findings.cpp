// Inputs the fuzz targets (fuzz/) found, kept as regression cases: each decodes
// cleanly here. The same inputs are seeds of the fuzz targets (fuzz/fuzz_seeds),
// where clang's UndefinedBehaviorSanitizer checks them again on every `make fuzz`.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_internal.h"
#include "test_files.h"

using namespace qvtest;

namespace {

QVDecodeStatus decode_bytes(const std::vector<uint8_t>& bytes, const char* uti, std::vector<uint8_t>& pixels) {
    TempDir dir;
    const std::string path = dir.file("input");
    write_file(path, bytes);
    QVImage image = {nullptr, 0, 0};
    const QVDecodeStatus status = qv_decode_file(path.c_str(), uti, &image);
    if (status == QV_DECODE_OK) {
        pixels.assign(image.rgba, image.rgba + size_t(image.width) * image.height * 4);
        qv_free(image.rgba);
    }
    return status;
}

}  // namespace

// A profile whose colour-space field holds no known signature (lcms2 still opens
// it) is ignored, in every container that carries profiles.
TEST(DecodeFuzzFindings, ProfileWithUnknownColourSpaceIsIgnored) {
    const auto rgba = gradient_rgba(24, 16);
    auto odd = display_p3_profile();
    ASSERT_GT(odd.size(), 20u);
    const uint8_t field[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    std::memcpy(odd.data() + 16, field, 4);

    std::vector<uint8_t> png, webp, tiff;
    EXPECT_EQ(decode_bytes(png_insert_chunk(png_bytes(rgba, 24, 16), iccp_chunk(odd)), "public.png", png),
              QV_DECODE_OK);
    EXPECT_EQ(png, rgba);
    EXPECT_EQ(decode_bytes(webp_with_chunk(webp_bytes(rgba, 24, 16), "ICCP", odd), "org.webmproject.webp", webp),
              QV_DECODE_OK);
    EXPECT_EQ(webp, rgba);
    TiffPage page{rgba, 24, 16, false, false, 1, odd};
    EXPECT_EQ(decode_bytes(tiff_bytes({page}), "public.tiff", tiff), QV_DECODE_OK);
    EXPECT_EQ(tiff, rgba);
}
