// The one libjpeg compression loop behind the JPEG fixture writers (private to
// tests/support).
#ifndef QV_TEST_JPEG_COMPRESS_H
#define QV_TEST_JPEG_COMPRESS_H

#include <stdio.h>
#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace qvtest {

// Baseline JPEG bytes of w x h pixels of `components` bytes each in colour space
// `in`, written with libjpeg's defaults for `in`, stored as `stored` unless that is
// JCS_UNKNOWN, at the given quality.
std::vector<uint8_t> compress_jpeg(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int components,
                                   J_COLOR_SPACE in, J_COLOR_SPACE stored, int quality);

}  // namespace qvtest

#endif
