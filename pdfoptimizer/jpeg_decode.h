// Decoding of the JPEG data of /DCTDecode images with libjpeg-turbo, checked
// against the size the image dictionary declares before any sample is held.
#ifndef PDFOPT_JPEG_DECODE_H
#define PDFOPT_JPEG_DECODE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pdfopt {

// The samples of an 8-bit JPEG of exactly width x height pixels and `components`
// (1: gray, 3: RGB, converted from YCbCr as usual) components, rows top to
// bottom without padding. None when the header declares another size, component
// count or precision, or the data is damaged.
std::optional<std::vector<uint8_t>> decodeJpeg(const std::vector<uint8_t>& jpeg, size_t width, size_t height,
                                               int components);

}  // namespace pdfopt

#endif
