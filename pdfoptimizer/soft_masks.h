// The soft-mask pass: 8-bit gray soft masks stored with Flate are tried as
// JPEG 2000 at rising qualities, and the first encoding that is smaller and,
// decoded again, stays within fixed tolerances of the source alpha is kept.
#ifndef PDFOPT_SOFT_MASKS_H
#define PDFOPT_SOFT_MASKS_H

#include <cstddef>
#include <cstdint>

#include "page_scan.h"

namespace pdfopt {

// Masks with more pixels than this are not tried.
constexpr size_t kMaxSoftMaskPixels = 12'000'000;
// Masks stored in fewer bytes than this are not worth a try.
constexpr size_t kMinSoftMaskLength = 512;

// Tolerances of a re-encoded alpha channel.
constexpr int kMaxAlphaError = 16;        // no pixel moves further
constexpr int kMaxSolidAlphaError = 3;    // for fully transparent or opaque pixels
constexpr int kLargeAlphaError = 7;       // partial pixels moving this far or more...
constexpr size_t kLargeErrorPerCent = 1;  // ...are at most this share of the partial ones

// True when `decoded` is close enough to `source` (count bytes each) by the tolerances above.
bool preservesAlpha(const uint8_t* source, const uint8_t* decoded, size_t count);

// Runs the pass; returns the number of masks converted.
unsigned recodeSoftMasks(const PageImages& pages, const MaskCensus& census);

}  // namespace pdfopt

#endif
