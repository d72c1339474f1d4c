// What the pipeline reads of a file through the shared image source without
// decoding it: its detected type, image count and the properties of image 0.
#ifndef QUORVANE_IMAGE_PROBE_H
#define QUORVANE_IMAGE_PROBE_H

#include <optional>
#include <string>

#include "ImageEngine.h"

namespace quorvane {

// Width and height of image 0; nothing when the file cannot be opened as an image
// or its properties cannot be read.
std::optional<ImageDimensions> readImageDimensions(const std::string& path);

}  // namespace quorvane

#endif
