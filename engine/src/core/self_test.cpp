// The engine's codec self-test: one small image through the PNG, WebP and JPEG
// encoders, each output checked for its format's signature.
#include <cstdlib>
#include <cstring>

#include "engine_internal.h"
#include "png_writer.h"

namespace {

constexpr uint32_t kTestSide = 32;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Pixel i (row after row): R = i mod 256, G = i div 4, B = 255 - (i mod 256), A = 255.
void fill_test_image(uint8_t* rgba) {
    for (uint32_t i = 0; i < kTestSide * kTestSide; ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(i % 256);
        rgba[i * 4 + 1] = static_cast<uint8_t>(i / 4);
        rgba[i * 4 + 2] = static_cast<uint8_t>(255 - i % 256);
        rgba[i * 4 + 3] = 255;
    }
}

}  // namespace

extern "C" bool self_test_outputs_valid(QVBuffer png, QVBuffer webp, QVBuffer jpeg) {
    const bool png_ok = png.data != nullptr && png.size >= sizeof kPngSignature &&
                        std::memcmp(png.data, kPngSignature, sizeof kPngSignature) == 0;
    bool webp_ok = false;
    if (webp.data != nullptr && webp.size > 0) {
        QVImage decoded = {nullptr, 0, 0};
        if (decode_webp_memory(webp.data, webp.size, &decoded) == QV_DECODE_OK) {
            webp_ok = decoded.width == kTestSide && decoded.height == kTestSide;
            qv_free(decoded.rgba);
        }
    }
    const bool jpeg_ok = jpeg.data != nullptr && jpeg.size >= 2 && jpeg.data[0] == 0xFF && jpeg.data[1] == 0xD8;
    return png_ok && webp_ok && jpeg_ok;
}

extern "C" bool engine_self_test(void) {
    uint8_t pixels[kTestSide * kTestSide * 4];
    fill_test_image(pixels);
    const QVImage image = {pixels, kTestSide, kTestSide};

    QVBuffer png = encode_png_auto(&image);
    QVBuffer webp = encode_webp_lossless(&image);
    QVBuffer jpeg = encode_jpeg_default(&image, 0, QV_QUALITY_LOSSLESS);
    const bool ok = self_test_outputs_valid(png, webp, jpeg);
    qv_free(png.data);
    qv_free(webp.data);
    qv_free(jpeg.data);
    return ok;
}
