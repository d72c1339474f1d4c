// The balanced WebP search's RIFF walk to the first ALPH chunk, on arbitrary bytes:
// whatever the bytes, the size it reports lies inside them.
#include "webp_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t alpha = webp_alpha_size(data, size);
    if (alpha > size) __builtin_trap();
    return 0;
}
