/*
 * Swaps the data of gray soft masks for JPEG 2000 where that is smaller and keeps the alpha close
 * to its source. recodeSoftMasks hands each mask of the census to recodeMask, which checks the
 * dictionary, decodes the samples once and then runs the trials. A trial counts only after its own
 * output has been decoded again and passed by preservesAlpha. The stream is changed as the last
 * step, so a rejected mask keeps its data.
 */
#include "soft_masks.h"

#include <cstdlib>

#include <qpdf/QPDFExc.hh>

#include "image_recoding.h"
#include "jpeg2000.h"
#include "stream_data.h"

namespace pdfopt {
namespace {

// JPEG 2000 qualities tried, in order.
constexpr double kTrialQualities[] = {0.6, 0.9, 1.0};

bool isName(QPDFObjectHandle object, const char* name) {
    return object.isName() && object.getName() == name;
}

// True when the mask was converted.
bool recodeMask(QPDFObjectHandle mask, const PageImages& pages, const MaskCensus& census) {
    QPDFObjGen og = mask.getObjGen();
    // One object can serve in several roles; new data would change every use of it, so a mask
    // found in these sets is left alone.
    if (census.stencilMasks.count(og) != 0 || pages.protectedImages.count(og) != 0 ||
        pages.images.count(og) != 0) {
        return false;
    }
    QPDFObjectHandle dict = mask.getDict();
    const size_t w = dimension(dict, "/Width");
    const size_t h = dimension(dict, "/Height");
    if (w == 0 || h == 0 || w * h > kMaxSoftMaskPixels) return false;
    QPDFObjectHandle length = dict.getKey("/Length");
    if (!length.isInteger() || length.getIntValue() < static_cast<long long>(kMinSoftMaskLength))
        return false;
    if (dimension(dict, "/BitsPerComponent") != 8 || dict.hasKey("/Decode") || dict.hasKey("/Matte"))
        return false;
    if (!isName(dict.getKey("/ColorSpace"), "/DeviceGray") ||
        !isName(dict.getKey("/Filter"), "/FlateDecode")) {
        return false;
    }
    // One byte a pixel is expected: longer data passes the cap and gives none, shorter data fails
    // the size test.
    std::optional<Bytes> source = readDecoded(mask, qpdf_dl_generalized, w * h);
    if (!source || source->size() != w * h) return false;

    // Trials compete with the size the output would have, which for streams not kept as stored
    // differs from /Length.
    const size_t old = writtenSize(mask);
    for (double quality : kTrialQualities) {
        Bytes encoded = encodeJpeg2000Gray(source->data(), w, h, w, quality);
        if (encoded.empty()) continue;
        if (encoded.size() >= old) continue;
        std::optional<GrayImage> back = decodeJpeg2000Gray(encoded);
        if (!back || back->width != w || back->height != h || back->stride < w ||
            back->pixels.size() < back->stride * h) {
            continue;
        }
        // Decoded rows may be padded to the stride; preservesAlpha compares two runs without gaps,
        // so the padding is cut.
        Bytes decoded;
        decoded.reserve(w * h);
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* line = back->pixels.data() + y * back->stride;
            decoded.insert(decoded.end(), line, line + w);
        }
        if (!preservesAlpha(source->data(), decoded.data(), w * h)) continue;
        // The null parameters clear those that described the Flate data, such as a predictor.
        mask.replaceStreamData(std::string(encoded.begin(), encoded.end()),
                               QPDFObjectHandle::newName("/JPXDecode"), QPDFObjectHandle::newNull());
        return true;
    }
    return false;
}

}  // namespace

bool preservesAlpha(const uint8_t* source, const uint8_t* decoded, size_t count) {
    size_t partial = 0;
    size_t large = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = std::abs(static_cast<int>(decoded[i]) - static_cast<int>(source[i]));
        if (d > kMaxAlphaError) return false;
        if (source[i] == 0 || source[i] == 255) {
            if (d > kMaxSolidAlphaError) return false;
        } else {
            ++partial;
            if (d >= kLargeAlphaError) ++large;
        }
    }
    // With 250 partial pixels, 2 large errors pass (200 <= 250) and 3 fail (300 > 250). Without
    // partial pixels it is 0 <= 0, true.
    return large * 100 <= partial * kLargeErrorPerCent;
}

unsigned recodeSoftMasks(const PageImages& pages, const MaskCensus& census) {
    unsigned converted = 0;
    for (const auto& [og, mask] : census.softMasks) {
        try {
            if (recodeMask(mask, pages, census)) ++converted;
        } catch (const QPDFExc&) {
            // A damaged mask stays as it is.
        }
    }
    return converted;
}

}  // namespace pdfopt
