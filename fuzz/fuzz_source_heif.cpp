// The HEIF-family reader (libheif) on arbitrary bytes; the first byte picks the kind.
#include "source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const qv::ImageType kinds[] = {qv::ImageType::HEIC, qv::ImageType::HEIF, qv::ImageType::HEICS,
                                          qv::ImageType::AVIF, qv::ImageType::AVIS};
    const qv::ImageType type = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    fuzz::exercise(qv::make_heif_source(type, fuzz::bytes(data + 1, size - 1)));
    return 0;
}
