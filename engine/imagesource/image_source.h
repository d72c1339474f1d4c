// The image source: one place that opens any supported image file, tells its type
// from its contents, counts its images, reads their properties and decodes them to
// straight-alpha sRGB RGBA with the orientation applied.
//
// It stands in for a platform image-decoding service and is shared by the engine's
// qv_decode_file, the pipeline's import probe and the PDF merge. Every reader is
// plain C++ over the codec libraries; the libpng and libjpeg calls that can longjmp
// live in frames that own no C++ objects with destructors.
#ifndef QV_IMAGE_SOURCE_H
#define QV_IMAGE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The kinds an image source can be, told from file contents.
enum class ImageType {
    Unknown,
    PNG,
    JPEG,
    WebP,
    TIFF,
    BMP,
    GIF,
    PSD,
    HEIC,   // HEIF with HEVC stills (brands heic, heix, heim, heis)
    HEIF,   // other HEIF stills (mif1, msf1, ...)
    HEICS,  // HEVC image sequence (hevc, hevx)
    AVIF,   // AV1 stills (avif)
    AVIS,   // AV1 sequence (avis)
    PDF,
};

// The type identifier of a kind, as callers name what they expect
// ("public.png", "public.jpeg", "org.webmproject.webp", ...); "" for Unknown.
const char* type_identifier(ImageType type);

// The kind of a file from its first bytes (give at least 64 when the file has them).
ImageType sniff_type(const uint8_t* data, size_t size);

// Properties of one image of a source, before any orientation is applied.
struct ImageProperties {
    int64_t width = 0;
    int64_t height = 0;
    int orientation = 1;  // EXIF orientation 1..8; 1 when absent
    bool has_alpha = false;
};

// Decoded pixels: straight-alpha RGBA, stride width*4, sRGB.
struct DecodedPixels {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

enum class DecodeResult {
    Ok,
    Failed,    // unreadable, undecodable, out of memory
    TooLarge,  // the decoded size breaks the caller's limits
};

// Options of one decode.
struct DecodeOptions {
    bool apply_orientation = false;  // rotate/mirror by the EXIF orientation
    uint32_t max_pixel_size = 0;     // > 0: scale so the larger side is at most this (a thumbnail)
    // Reject before allocating when the decoded size breaks this check; null: no check.
    bool (*fits)(int64_t width, int64_t height) = nullptr;
};

class ImageSource {
public:
    virtual ~ImageSource() = default;

    // Opens a file; null when it cannot be read or its type is unknown.
    static std::unique_ptr<ImageSource> open_file(const std::string& path);
    // Opens bytes in memory (copied); null when their type is unknown.
    static std::unique_ptr<ImageSource> open_memory(const uint8_t* data, size_t size);

    ImageType type() const { return type_; }
    // Number of images in the source (frames of an animation, pages of a TIFF).
    virtual size_t count() = 0;
    // Properties of image `index`; false when they cannot be read.
    virtual bool properties(size_t index, ImageProperties& out) = 0;
    // Decodes image `index`. Fully transparent pixels come out as 0,0,0,0, and
    // semi-transparent ones carry the rounding of a premultiplied drawing step.
    virtual DecodeResult decode(size_t index, const DecodeOptions& options, DecodedPixels& out) = 0;

    const std::vector<uint8_t>& bytes() const { return bytes_; }

protected:
    ImageSource(ImageType type, std::vector<uint8_t> bytes) : type_(type), bytes_(std::move(bytes)) {}

private:
    ImageType type_;
    std::vector<uint8_t> bytes_;
};

}  // namespace qv

#endif  // QV_IMAGE_SOURCE_H
