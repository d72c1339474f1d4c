// The image source on arbitrary bytes: sniffing, then whatever reader the sniffer
// picks, asked for its count, properties and pixels (full size and thumbnail).
#include "source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)qv::sniff_type(data, size);
    fuzz::exercise(qv::ImageSource::open_memory(data, size));
    return 0;
}
