// The body shared by the per-decoder targets: a source of one reader, made
// straight from the bytes (no sniffing), asked for its count and for the
// properties and pixels of its first few images, at full size with the
// orientation applied and as a small thumbnail.
#ifndef QV_FUZZ_SOURCE_TARGET_H
#define QV_FUZZ_SOURCE_TARGET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine_internal.h"
#include "image_source.h"
#include "source_internal.h"

namespace fuzz {

// Images of one source that a run decodes: enough for the frame and page walks.
constexpr size_t kImagesPerInput = 3;
// Pixel limit of the fuzz runs: the engine's rule on a 1 GiB machine (about
// 11 million pixels), so that a header may not make one run allocate gigabytes.
inline bool fits(int64_t width, int64_t height) { return image_fits_limits_for(width, height, 1ull << 30); }

inline void exercise(std::unique_ptr<qv::ImageSource> source) {
    if (!source) return;
    const size_t n = source->count();
    for (size_t i = 0; i < n && i < kImagesPerInput; ++i) {
        qv::ImageProperties props;
        if (!source->properties(i, props)) continue;
        qv::DecodeOptions full;
        full.apply_orientation = true;
        full.fits = fits;
        qv::DecodedPixels pixels;
        (void)source->decode(i, full, pixels);
        qv::DecodeOptions thumb;
        thumb.max_pixel_size = 17;
        thumb.fits = fits;
        qv::DecodedPixels small;
        (void)source->decode(i, thumb, small);
    }
}

inline std::vector<uint8_t> bytes(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

}  // namespace fuzz

#endif  // QV_FUZZ_SOURCE_TARGET_H
