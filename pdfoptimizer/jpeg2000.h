// JPEG 2000 (JP2 file) encoding and decoding of 8-bit gray images through
// OpenJPEG, all in memory and silent.
#ifndef PDFOPT_JPEG2000_H
#define PDFOPT_JPEG2000_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pdfopt {

// A decoded gray image: width * height bytes, rows top to bottom, `stride` apart.
struct GrayImage {
    size_t width = 0;
    size_t height = 0;
    size_t stride = 0;
    std::vector<uint8_t> pixels;
};

// JP2 bytes of width x height gray pixels (rows `stride` bytes apart). quality
// runs from 0 to 1: below 1 the irreversible wavelet at a target signal-to-noise
// ratio rising with the quality, at 1 the reversible (lossless) one. Empty on failure.
std::vector<uint8_t> encodeJpeg2000Gray(const uint8_t* pixels, size_t width, size_t height, size_t stride,
                                        double quality);

// The image of a JPEG 2000 file (JP2 or bare codestream) when it is one 8-bit
// unsigned component; none otherwise or on any error.
std::optional<GrayImage> decodeJpeg2000Gray(const std::vector<uint8_t>& data);

}  // namespace pdfopt

#endif
