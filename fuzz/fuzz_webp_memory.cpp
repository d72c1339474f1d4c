// decode_webp_memory on arbitrary bytes.
#include "engine_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVImage image = {nullptr, 0, 0};
    // Pixels are freed only when the decode reports success.
    if (decode_webp_memory(data, size, &image) == QV_DECODE_OK) qv_free(image.rgba);
    return 0;
}
