#include "ImageProbe.h"

#include "InputFormat.h"
#include "image_source.h"

namespace quorvane {

std::optional<ImageDimensions> readImageDimensions(const std::string& path) {
    auto source = qv::ImageSource::open_file(path);
    if (!source) return std::nullopt;
    qv::ImageProperties properties;
    if (source->count() < 1 || !source->properties(0, properties)) return std::nullopt;
    return ImageDimensions{properties.width, properties.height};
}

bool isOpaque(const std::string& path, InputFormat format) {
    if (format == InputFormat::pdf || format == InputFormat::ai) return false;
    if (format == InputFormat::jpeg) return true;
    auto source = qv::ImageSource::open_file(path);
    if (!source) return false;
    qv::ImageProperties properties;
    // The image source always answers the alpha question with a Boolean, so the
    // decode-and-look step of a weaker property reader is never needed.
    if (source->count() < 1 || !source->properties(0, properties)) return false;
    return !properties.has_alpha;
}

}  // namespace quorvane
