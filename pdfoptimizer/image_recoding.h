// The image pass: every placed image that is safe to change is downsampled to
// the target resolution and re-encoded (gray and RGB as JPEG, bilevel as 1-bit
// Flate, palette indices resampled into Flate), its soft mask downsampled with
// it and stored losslessly, and the result kept only when it takes fewer bytes
// in the output than the image does as it stands.
#ifndef PDFOPT_IMAGE_RECODING_H
#define PDFOPT_IMAGE_RECODING_H

#include <cstddef>
#include <optional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "page_scan.h"
#include "stream_data.h"

namespace pdfopt {

// Images with more pixels than this are never decoded.
constexpr size_t kMaxRecodedPixels = 36'000'000;
// Largest /Width or /Height taken.
constexpr size_t kMaxDimension = 65535;

// The key's value when it is an integer from 1 to 65535, else 0.
size_t dimension(QPDFObjectHandle dictionary, const std::string& key);

// Decoded samples of an image stream: rows top to bottom, each padded to whole bytes.
struct Raster {
    size_t width = 0;
    size_t height = 0;
    bool gray = true;
    size_t bitsPerComponent = 8;  // 1 (gray only) or 8
    size_t bytesPerRow = 0;
    Bytes samples;  // height * bytesPerRow bytes
};

// The stream's samples with every filter decoded, when they are exactly the
// declared size. Decoding never holds more than that size.
std::optional<Raster> decode(QPDFObjectHandle stream, size_t width, size_t height, bool gray,
                             size_t bitsPerComponent);

// Decode, resample to newWidth x newHeight and encode: JPEG at `quality`, or
// Flate when bitsPerComponent is 1 or `lossless` (gray masks). With `predicted`
// given, a lossless 8-bit result may use the PNG Up predictor; the flag is then
// set. Empty when anything fails.
Bytes encode(QPDFObjectHandle stream, size_t width, size_t height, size_t newWidth, size_t newHeight,
             bool gray, size_t bitsPerComponent, int quality, bool lossless, bool* predicted);

// Installs new data in an image stream: /FlateDecode (with /Predictor 15 and
// /Columns when `predicted`) or /DCTDecode, and the new /Width and /Height.
void replace(QPDFObjectHandle stream, const Bytes& data, size_t width, size_t height, bool flate,
             bool predicted);

struct PixelSize {
    size_t width = 0;
    size_t height = 0;
};

// The size an image of width x height pixels gets when drawn at most
// widthInches x heightInches at `dpi`: one factor for both sides, the axis that
// needs more pixels deciding, never enlarged, never below one pixel.
PixelSize targetSize(double widthInches, double heightInches, size_t width, size_t height, int dpi);

// Runs the pass; returns the number of images replaced.
unsigned recodeImages(const PageImages& pages, const MaskCensus& census, int dpi, int quality);

}  // namespace pdfopt

#endif
