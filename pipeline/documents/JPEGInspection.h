// What libjpeg makes of bytes that claim to be a JPEG, before they are embedded in
// a PDF as they are.
#ifndef QUORVANE_JPEG_INSPECTION_H
#define QUORVANE_JPEG_INSPECTION_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvane {

struct JPEGInspection {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;  // 1 gray, 3 colour, 4 CMYK/YCCK
    // The colour model a PDF reader needs to know about: gray, or three colour
    // components (YCbCr or RGB), or anything else (CMYK, YCCK, unknown).
    enum class Model { gray, ycbcr, rgb, other } model = Model::other;
    // An Adobe marker names the colour transform itself.
    bool adobeMarker = false;
};

// Reads the whole JPEG with libjpeg. Nothing when libjpeg does not take it as a
// JPEG, stops with an error, or warns about damaged or missing data.
std::optional<JPEGInspection> inspectJPEG(const uint8_t* data, size_t size);

}  // namespace quorvane

#endif
