// The image source's TIFF reader on arbitrary bytes, reached without the sniffer.
#include "source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::exercise(qv::make_tiff_source(fuzz::bytes(data, size)));
    return 0;
}
