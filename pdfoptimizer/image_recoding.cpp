/*
 * Works through the placed images one at a time: recode() filters out unsuitable ones, computes a
 * target size, and has encode() decode, resample and compress the samples. A soft mask goes
 * through the same steps before its image. Nothing is written to the document until all new data
 * exists and has proved smaller in total, so a refusal or failure along the way leaves image and
 * mask untouched. Empty data is the failure signal between these functions.
 */
#include "image_recoding.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <qpdf/QPDFExc.hh>

#include "jpeg_decode.h"
#include "qv_engine.h"
#include "resample.h"

namespace pdfopt {
namespace {

bool isName(QPDFObjectHandle object, const char* name) {
    return object.isName() && object.getName() == name;
}

// The stream's filter list when it is exactly /DCTDecode (as a name or a one-element array).
bool storedAsJpeg(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    return isName(filter, "/DCTDecode") || isName(filter, "/DCT");
}

// Looks only at filter arrays, because decode() has already handled a lone JPEG filter through
// storedAsJpeg() when it asks.
bool chainHasJpeg(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (!filter.isArray()) return false;
    for (auto& item : filter.getArrayAsVector()) {
        if (isName(item, "/DCTDecode") || isName(item, "/DCT")) return true;
    }
    return false;
}

// The components of an [/ICCBased profile] colour space, else 0.
int iccComponents(QPDFObjectHandle space) {
    if (!space.isArray() || space.getArrayNItems() != 2) return 0;
    if (!isName(space.getArrayItem(0), "/ICCBased")) return 0;
    QPDFObjectHandle profile = space.getArrayItem(1);
    if (!profile.isStream()) return 0;
    QPDFObjectHandle n = profile.getDict().getKey("/N");
    return n.isInteger() ? n.getIntValueAsInt() : 0;
}

// The 8-bit rows of a decoded raster, 1-bit gray read as 0 black and 1 white.
RowSource rowsOf(const Raster& raster) {
    if (raster.bitsPerComponent == 8) {
        return [&raster](size_t y) { return raster.samples.data() + y * raster.bytesPerRow; };
    }
    // One row buffer is shared by all copies of the returned function, so a row pointer holds its
    // contents only until the next call. The raster is captured by reference and must outlive the
    // function. Pixel 10 of a row, for example, is bit 5 of byte 1.
    auto expanded = std::make_shared<std::vector<uint8_t>>(raster.width);
    return [&raster, expanded](size_t y) {
        const uint8_t* packed = raster.samples.data() + y * raster.bytesPerRow;
        for (size_t x = 0; x < raster.width; ++x) {
            (*expanded)[x] = (packed[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
        return static_cast<const uint8_t*>(expanded->data());
    };
}

// Keeps references to the page scan results, which must outlive the pass.
class ImagePass {
  public:
    ImagePass(const PageImages& pages, const MaskCensus& census, int dpi, int quality)
        : pages_(pages), census_(census), dpi_(dpi), quality_(quality) {}

    // True when the image was replaced.
    bool recode(const Placement& placement);

  private:
    const PageImages& pages_;
    const MaskCensus& census_;
    int dpi_;
    int quality_;
};

bool ImagePass::recode(const Placement& placement) {
    QPDFObjectHandle image = placement.image;
    QPDFObjGen og = image.getObjGen();
    // An image that also serves as a mask is skipped here; it may change only together with the
    // image that owns it.
    if (pages_.protectedImages.count(og) != 0 || census_.maskRefs.count(og) != 0) return false;

    QPDFObjectHandle dict = image.getDict();
    const size_t w = dimension(dict, "/Width");
    const size_t h = dimension(dict, "/Height");
    const size_t bpc = dimension(dict, "/BitsPerComponent");
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    const int icc = iccComponents(space);
    const bool gray = isName(space, "/DeviceGray") || icc == 1;
    const bool indexed = space.isArray() && space.getArrayNItems() == 4 &&
                         isName(space.getArrayItem(0), "/Indexed") && bpc == 8;

    if (!(isName(space, "/DeviceRGB") || indexed || icc == 3 || gray)) return false;
    if (w == 0 || h == 0) return false;
    if (!(bpc == 8 || (bpc == 1 && gray))) return false;
    // Both sides are at most 65535, so the product fits a 64-bit size_t.
    if (w * h > kMaxRecodedPixels) return false;
    // These entries change how samples are interpreted or masked. A colour key range, for
    // instance, would no longer match once resampling and JPEG have altered the sample values.
    for (const char* key : {"/Decode", "/Mask", "/SMaskInData", "/ImageMask"}) {
        if (dict.hasKey(key)) return false;
    }

    const PixelSize target = targetSize(placement.width, placement.height, w, h, dpi_);
    const bool downsampled = target.width != w || target.height != h;
    // At unchanged size the only gain is turning raw or Flate samples into JPEG. Images already
    // stored as JPEG are refused here, so they do not lose quality again without losing pixels.
    if (!downsampled) {
        QPDFObjectHandle filter = dict.getKey("/Filter");
        if (bpc != 8 || indexed || !(filter.isNull() || isName(filter, "/FlateDecode"))) return false;
    }

    QPDFObjectHandle mask;
    Bytes maskData;
    bool maskPredicted = false;
    // At unchanged size the mask still fits the image and is left alone.
    if (downsampled) {
        QPDFObjectHandle smask = dict.getKey("/SMask");
        if (!smask.isNull()) {
            if (!smask.isStream() || !smask.isIndirect()) return false;
            // The mask is rewritten in place, so exactly one reference is required; a second image
            // using it would otherwise see its mask change too.
            auto refs = census_.maskRefs.find(smask.getObjGen());
            if (refs == census_.maskRefs.end() || refs->second != 1) return false;
            if (pages_.protectedImages.count(smask.getObjGen()) != 0) return false;
            QPDFObjectHandle md = smask.getDict();
            // Equal sizes let image and mask share one target size and stay aligned.
            if (dimension(md, "/Width") != w || dimension(md, "/Height") != h) return false;
            if (dimension(md, "/BitsPerComponent") != 8 || !isName(md.getKey("/ColorSpace"), "/DeviceGray")) {
                return false;
            }
            // With /Matte the image colours are already blended using the mask values, so
            // resampling the two separately would break their relation.
            if (md.hasKey("/Matte") || md.hasKey("/Decode")) return false;
            maskData =
                encode(smask, w, h, target.width, target.height, true, 8, quality_, true, &maskPredicted);
            if (maskData.empty()) return false;
            mask = smask;
        }
    }

    Bytes data;
    if (!indexed) {
        data = encode(image, w, h, target.width, target.height, gray, bpc, quality_, false, nullptr);
    } else {
        // Palette indices are one byte a pixel after the generalized filters.
        std::optional<Bytes> indices = readDecoded(image, qpdf_dl_generalized, w * h);
        // The resampler is handed a bare pointer, so the buffer must hold exactly one byte for
        // each pixel. Indices are resampled as indices because averaging them would name unrelated
        // palette entries.
        if (indices && indices->size() == w * h) {
            data = flate(resampleIndices(indices->data(), w, h, target.width, target.height));
        }
    }
    if (data.empty()) return false;

    // Compare with what the writer would store for the image and its mask as they stand.
    const size_t fresh = data.size() + maskData.size();
    // Image and mask are judged together. If the image goes from 900 to 500 bytes and the mask
    // from 100 to 200, then 700 against 1000 still wins.
    size_t old = writtenSize(image, fresh);
    if (!maskData.empty()) old += writtenSize(mask, fresh);
    if (old < 1 || fresh >= old) return false;

    if (!maskData.empty()) replace(mask, maskData, target.width, target.height, true, maskPredicted);
    // Colour space and bit depth stay in the dictionary, so the new data must keep them: palette
    // indices and 1-bit samples go to Flate, the rest to JPEG.
    replace(image, data, target.width, target.height, indexed || bpc == 1, false);
    return true;
}

}  // namespace

// Zero stands for a missing, non-integer or out-of-range value alike, so callers need just one
// test.
size_t dimension(QPDFObjectHandle dictionary, const std::string& key) {
    QPDFObjectHandle value = dictionary.getKey(key);
    if (!value.isInteger()) return 0;
    long long n = value.getIntValue();
    return n >= 1 && n <= static_cast<long long>(kMaxDimension) ? static_cast<size_t>(n) : 0;
}

std::optional<Raster> decode(QPDFObjectHandle stream, size_t width, size_t height, bool gray,
                             size_t bitsPerComponent) {
    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.gray = gray;
    raster.bitsPerComponent = bitsPerComponent;
    const size_t bitsPerPixel = bitsPerComponent * (gray ? 1 : 3);
    // Rounds up to whole bytes: 10 pixels of 1-bit gray take (10 + 7) / 8 = 2 bytes, and 10 RGB
    // pixels take (240 + 7) / 8 = 30.
    raster.bytesPerRow = (bitsPerPixel * width + 7) / 8;
    const size_t expected = height * raster.bytesPerRow;

    QPDFObjectHandle dict = stream.getDict();
    if (storedAsJpeg(dict)) {
        // Decoded JPEG samples are taken as 8-bit, so a 1-bit declaration contradicts the data.
        if (bitsPerComponent != 8) return std::nullopt;
        // The stored bytes are the JPEG file; the decoder checks its declared
        // size against ours before it allocates anything for the samples.
        std::optional<Bytes> jpeg = readRaw(stream, std::numeric_limits<size_t>::max());
        if (!jpeg) return std::nullopt;
        std::optional<Bytes> samples = decodeJpeg(*jpeg, width, height, gray ? 1 : 3);
        if (!samples) return std::nullopt;
        raster.samples = std::move(*samples);
    } else {
        // A JPEG behind other filters would be decoded whole by qpdf before
        // its size could be checked; such images are left alone.
        if (chainHasJpeg(dict)) return std::nullopt;
        std::optional<Bytes> samples = readDecoded(stream, qpdf_dl_all, expected);
        if (!samples) return std::nullopt;
        raster.samples = std::move(*samples);
    }
    // Short data must be refused too, since rowsOf() computes row addresses without checking them
    // against the buffer.
    if (raster.samples.size() != expected) return std::nullopt;
    return raster;
}

Bytes encode(QPDFObjectHandle stream, size_t width, size_t height, size_t newWidth, size_t newHeight,
             bool gray, size_t bitsPerComponent, int quality, bool lossless, bool* predicted) {
    std::optional<Bitmap> bitmap;
    {
        // The row function points into the raster, so resampling has to finish inside this block.
        // Leaving it frees the full-size samples before compression starts.
        std::optional<Raster> raster = decode(stream, width, height, gray, bitsPerComponent);
        if (!raster) return {};
        bitmap = resampleArea(rowsOf(*raster), width, height, gray ? 1 : 3, newWidth, newHeight);
    }
    if (!bitmap) return {};

    if (bitsPerComponent == 1 || lossless) {
        Bytes plain = flate(bitsPerComponent == 1 ? packBilevel(*bitmap) : packGray(*bitmap));
        // Both forms are compressed and the predicted one is taken only when strictly smaller. The
        // flag is written only in that case, so the caller must set it to false beforehand.
        if (lossless && bitsPerComponent == 8 && predicted != nullptr) {
            Bytes up = flate(upFilteredRows(*bitmap));
            if (!up.empty() && (plain.empty() || up.size() < plain.size())) {
                *predicted = true;
                return up;
            }
        }
        return plain;
    }

    QVBuffer jpeg = qv_encode_jpeg_rows(bitmap->pixels.data(), static_cast<uint32_t>(newWidth),
                                        static_cast<uint32_t>(newHeight), bitmap->stride, quality, gray);
    Bytes out;
    if (jpeg.data != nullptr) out.assign(jpeg.data, jpeg.data + jpeg.size);
    // The encoder's buffer is released here after copying. On failure the pointer is null, which
    // free() accepts, and the result stays empty.
    std::free(jpeg.data);
    return out;
}

void replace(QPDFObjectHandle stream, const Bytes& data, size_t width, size_t height, bool flate,
             bool predicted) {
    // A null object makes qpdf drop an old /DecodeParms, whereas an uninitialized handle would
    // leave it in place to misdescribe the new data.
    QPDFObjectHandle parms = QPDFObjectHandle::newNull();
    if (predicted) {
        parms = QPDFObjectHandle::newDictionary();
        // /Colors and /BitsPerComponent are left at their defaults of 1 and 8, so predicted data
        // must be 8-bit gray.
        parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(static_cast<long long>(width)));
    }
    stream.replaceStreamData(std::string(data.begin(), data.end()),
                             QPDFObjectHandle::newName(flate ? "/FlateDecode" : "/DCTDecode"), parms);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(static_cast<long long>(width)));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(static_cast<long long>(height)));
}

PixelSize targetSize(double widthInches, double heightInches, size_t width, size_t height, int dpi) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    // A 3000 x 2000 image drawn at 5 x 3 inches and 300 dpi needs factors 0.5 and 0.45. The larger
    // wins, giving 1500 x 1000, so neither axis falls below the requested resolution.
    const double s = std::min(1.0, std::max(widthInches * dpi / w, heightInches * dpi / h));
    PixelSize size;
    size.width = static_cast<size_t>(std::max(1.0, std::ceil(s * w)));
    size.height = static_cast<size_t>(std::max(1.0, std::ceil(s * h)));
    return size;
}

unsigned recodeImages(const PageImages& pages, const MaskCensus& census, int dpi, int quality) {
    ImagePass pass(pages, census, dpi, quality);
    unsigned optimized = 0;
    for (const auto& [og, placement] : pages.images) {
        // The try block sits inside the loop so that a qpdf error costs one image and not the
        // whole pass.
        try {
            if (pass.recode(placement)) ++optimized;
        } catch (const QPDFExc&) {
            // Damaged objects leave this image as it is; the others go on.
        }
    }
    return optimized;
}

}  // namespace pdfopt
