// decode_png_memory and qv_verify_encoded on arbitrary bytes.
#include "engine_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVImage image = {nullptr, 0, 0};
    // Pixels are freed only after a decode that reports success; on another result the image is
    // left alone.
    if (decode_png_memory(data, size, &image) == QV_DECODE_OK) qv_free(image.rgba);
    (void)qv_verify_encoded(data, size, QV_FORMAT_PNG);
    return 0;
}
