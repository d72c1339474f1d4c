// Pixel kernels of the image pass: area-averaging downsampling into the 8-bit
// bitmaps the encoders take, nearest-neighbour resampling of palette indices,
// and the row packings of the Flate outputs. Plain loops, no policy.
#ifndef PDFOPT_RESAMPLE_H
#define PDFOPT_RESAMPLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pdfopt {

// An 8-bit bitmap: gray with 1 byte a pixel, or R, G, B and an ignored fourth
// byte (4 bytes a pixel). Rows top to bottom, `stride` bytes apart.
struct Bitmap {
    size_t width = 0;
    size_t height = 0;
    size_t channels = 1;  // 1 (gray) or 4 (RGB + ignored)
    size_t stride = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* row(size_t y) const { return pixels.data() + y * stride; }
};

// Gives source row y (0 <= y < height) as width * components 8-bit samples. The
// pointer stays valid until the next call.
using RowSource = std::function<const uint8_t*(size_t y)>;

// Resamples a width x height image of 1 (gray) or 3 (RGB) components to
// newWidth x newHeight (each at most the source's) by averaging the source area
// each target pixel covers. RGB lands in the 4-byte layout. None when the
// bitmap cannot be allocated.
std::optional<Bitmap> resampleArea(const RowSource& source, size_t width, size_t height, size_t components,
                                   size_t newWidth, size_t newHeight);

// Palette indices (one byte a pixel, width * height bytes) resampled by nearest
// neighbour: target column i takes source column floor((2i + 1) * width / (2 * newWidth)),
// rows alike. Indices are copied, never blended.
std::vector<uint8_t> resampleIndices(const uint8_t* indices, size_t width, size_t height, size_t newWidth,
                                     size_t newHeight);

// One bit a pixel, rows padded to whole bytes: a set bit (most significant
// first) for a gray value of 128 or more.
std::vector<uint8_t> packBilevel(const Bitmap& gray);

// The first width bytes of every row of a gray bitmap.
std::vector<uint8_t> packGray(const Bitmap& gray);

// Rows of a gray bitmap with the PNG Up filter: each row is the byte 2 followed
// by every pixel minus the pixel above it, modulo 256 (zeros above the first row).
std::vector<uint8_t> upFilteredRows(const Bitmap& gray);

}  // namespace pdfopt

#endif
