// The BMP and PSD readers (stb_image) on arbitrary bytes; the first byte picks the reader.
#include "source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const qv::ImageType type = (data[0] & 1) ? qv::ImageType::PSD : qv::ImageType::BMP;
    fuzz::exercise(qv::make_stb_source(type, fuzz::bytes(data + 1, size - 1)));
    return 0;
}
