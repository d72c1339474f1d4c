// The image source on arbitrary bytes: sniffing, counting, properties and a
// thumbnail-sized decode of the first image, whatever the type.
#include "image_source.h"
#include "engine_internal.h"

namespace {
bool fits(int64_t w, int64_t h) { return image_fits_limits_for(w, h, 1ull << 30); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)qv::sniff_type(data, size);
    auto source = qv::ImageSource::open_memory(data, size);
    if (!source) return 0;
    size_t n = source->count();
    qv::ImageProperties props;
    if (n == 0 || !source->properties(0, props)) return 0;
    qv::DecodeOptions options;
    options.apply_orientation = true;
    options.fits = fits;
    qv::DecodedPixels pixels;
    (void)source->decode(0, options, pixels);
    return 0;
}
