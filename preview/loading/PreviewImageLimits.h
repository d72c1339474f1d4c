// How large an image the preview may decode. A preview sheet holds two decoded
// images at full resolution (the original and one compressed output), so each one
// may take only its share of the engine's memory budget; and every image the
// preview decodes meets the image limits that compression applies.
#ifndef QV_PREVIEW_PREVIEWIMAGELIMITS_H
#define QV_PREVIEW_PREVIEWIMAGELIMITS_H

#include <cstdint>

namespace quorvane {

// Bytes a decode takes per pixel at its peak: the decoded pixels and one working
// copy of them (orientation, thumbnail scaling, a decoder's own buffer, or the
// page renderer's image beside the bitmap).
inline constexpr uint64_t kPreviewBytesPerPixel = 8;
// Decoded images a preview sheet holds at once.
inline constexpr uint64_t kPreviewImagesPerSheet = 2;

// Whether a width x height image fits the given memory budget as one of the
// images of a sheet: width * height * kPreviewBytesPerPixel * kPreviewImagesPerSheet
// <= memoryBudget. False for a side below 1.
bool previewImageFitsMemory(int64_t width, int64_t height, uint64_t memoryBudget);

// Whether the preview may decode a width x height image on this machine: within
// the engine's image limits (qv_image_fits_limits) and, against qv_memory_budget(),
// within its share of memory. Both are read afresh.
bool previewImageFits(int64_t width, int64_t height);

}  // namespace quorvane

#endif
