/*
 * Estimates an image's memory need from its pixel count and the requested formats; one raster
 * format in the list is enough for the higher rate.
 */
#include "WorkingMemory.h"

#include <algorithm>

#include "OutputFormat.h"

namespace quorvane {

std::optional<uint64_t> estimatedWorkingBytes(const std::optional<ImageDimensions>& size,
                                              const std::vector<OutputFormat>& formats) {
    if (!size) return std::nullopt;
    if (size->width < 1 || size->width > kMaxEstimatedSide || size->height < 1 ||
        size->height > kMaxEstimatedSide)
        return std::nullopt;
    bool raster = std::any_of(formats.begin(), formats.end(), [](OutputFormat f) {
        return f == OutputFormat::png || f == OutputFormat::webp;
    });
    // The side limit keeps this far from overflow. 4000 x 3000 is 12000000 pixels: 480000000 bytes
    // with PNG, 288000000 with JPEG alone.
    uint64_t pixels = static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height);
    return pixels * (raster ? 40u : 24u);
}

}  // namespace quorvane
