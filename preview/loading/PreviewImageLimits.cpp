/*
 * Turns the memory budget into a pixel allowance for one image and compares the sides with it by
 * division.
 */
#include "PreviewImageLimits.h"

#include "qv_engine.h"

namespace quorvane {

bool previewImageFitsMemory(int64_t width, int64_t height, uint64_t memoryBudget) {
    if (width < 1 || height < 1) return false;
    // A budget of 1600 bytes gives 1600 / 2 / 8 = 100 pixels.
    const uint64_t perImage = memoryBudget / kPreviewImagesPerSheet / kPreviewBytesPerPixel;
    const auto w = static_cast<uint64_t>(width);
    const auto h = static_cast<uint64_t>(height);
    // w * h <= perImage without overflow.
    return w <= perImage && h <= perImage / w;
}

bool previewImageFits(int64_t width, int64_t height) {
    return qv_image_fits_limits(width, height) && previewImageFitsMemory(width, height, qv_memory_budget());
}

}  // namespace quorvane
