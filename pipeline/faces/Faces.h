// Face rectangles in a decoded image, for the face-aware PNG encoders.
//
// Detection never fails: anything that goes wrong gives an empty list, and the
// caller then encodes without face weighting.
#ifndef QUORVANE_FACES_H
#define QUORVANE_FACES_H

#include <optional>
#include <string>
#include <vector>

#include "qv_engine.h"

namespace quorvane {

struct Faces {
    // Smallest side of an image that is analysed at all.
    static constexpr uint32_t kMinimumSide = 24;

    // Faces of the image in the order the detector reports them; empty when there
    // are none or anything fails. The pixels are read in place.
    static std::vector<QVFaceRegion> detect(const QVImage& image);

    // A detector box in normalised coordinates (origin at the lower left, 0..1 on
    // both axes) as the pixel rectangle that covers every pixel it touches, rows
    // counted from the top. The box is first cut to the unit square; nothing when
    // the cut is empty.
    static std::optional<QVFaceRegion> regionFromNormalizedBox(double minX, double minY, double width,
                                                              double height, uint32_t imageWidth,
                                                              uint32_t imageHeight);

    // Where the frontal-face cascade is read from; empty when none is installed.
    static std::string cascadePath();
};

}  // namespace quorvane

#endif
