// The EXIF orientation parser on arbitrary bytes, with and without the "Exif" prefix,
// and the orientation step on a small image with whatever orientation it yields.
#include <cstring>
#include <vector>

#include "source_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int orientation = qv::exif_orientation(data, size);
    if (orientation < 1 || orientation > 8) __builtin_trap();  // the parser promises 1..8
    std::vector<uint8_t> prefixed(size + 6);
    std::memcpy(prefixed.data(), "Exif\0\0", 6);
    if (size > 0) std::memcpy(prefixed.data() + 6, data, size);
    const int again = qv::exif_orientation(prefixed.data(), prefixed.size());
    if (again < 1 || again > 8) __builtin_trap();

    qv::DecodedPixels pixels;
    if (qv::allocate_pixels(pixels, 3, 2)) (void)qv::apply_exif_orientation(pixels, again);
    return 0;
}
