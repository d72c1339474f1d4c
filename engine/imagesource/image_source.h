// The image source: one place that opens any supported image file, tells its type
// from its contents, counts its images, reads their properties and decodes them to
// straight-alpha sRGB RGBA with the orientation applied.
//
// It stands in for a platform image-decoding service and is shared by the engine's
// qv_decode_file, the pipeline's import probe and the PDF merge. Every reader is
// plain C++ over the codec libraries; the libpng and libjpeg calls that can longjmp
// live in frames that own no C++ objects with destructors. No function here throws:
// allocation failure comes back as a failed result.
//
// A source is used from one thread at a time; different sources may be used on
// different threads at once.
#ifndef QV_IMAGE_SOURCE_H
#define QV_IMAGE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    HEIF,   // other HEIF stills (mif1, msf1)
    HEICS,  // HEVC image sequence (hevc, hevx)
    AVIF,   // AV1 stills (avif)
    AVIS,   // AV1 sequence (avis)
    PDF,    // recognised only: a PDF source holds no images (count 0)
};

// The type identifier of a kind, as callers name what they expect:
// "public.png", "public.jpeg", "org.webmproject.webp", "public.tiff", "com.microsoft.bmp",
// "com.compuserve.gif", "com.adobe.photoshop-image", "public.heic", "public.heif",
// "public.heics", "public.avif", "public.avis", "com.adobe.pdf"; "" for Unknown.
const char* type_identifier(ImageType type);

// Bytes sniff_type wants to see when the file has them.
constexpr size_t kSniffBytes = 64;

// The kind of a file from its first bytes.
ImageType sniff_type(const uint8_t* data, size_t size);

// Properties of one image of a source, before any orientation is applied.
struct ImageProperties {
    int64_t width = 0;
    int64_t height = 0;
    int orientation = 1;  // EXIF orientation 1..8; 1 when absent (always 1 for HEIF: applied by the decoder)
    bool has_alpha = false;  // the image has an alpha channel or transparency (not: any pixel is transparent)
};

// Releases pixel memory with the standard allocator, so it can be handed on as a QVImage.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using PixelBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Decoded pixels: straight-alpha RGBA, rows from the top, stride width*4, sRGB.
struct DecodedPixels {
    PixelBuffer rgba;  // width*height*4 bytes from malloc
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
    bool apply_orientation = false;  // rotate/mirror by the EXIF orientation (2..8)
    uint32_t max_pixel_size = 0;     // > 0: scale down so the larger side is at most this (a thumbnail)
    // Reject before allocating when the full decoded size breaks this check; null: no check.
    bool (*fits)(int64_t width, int64_t height) = nullptr;
};

enum class OpenStatus {
    Ok,
    Unreadable,   // the file cannot be opened or read, or memory ran out
    UnknownType,  // the contents are of no supported kind
    TooLarge,     // the file is longer than the caller lets a source hold
};

// The longest file open_file reads by default: what in-process work may plan
// with (the engine's memory budget: a quarter of the physical memory, 512 MiB
// when that cannot be read), looked up afresh at every call.
uint64_t default_max_file_bytes();

class ImageSource {
  public:
    virtual ~ImageSource() = default;
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // Opens a file; null when it cannot be read, its type is unknown or it is
    // longer than max_bytes (0: default_max_file_bytes()), *status says which.
    // The length is checked before anything but the first bytes is read.
    static std::unique_ptr<ImageSource> open_file(const std::string& path, OpenStatus* status = nullptr,
                                                  uint64_t max_bytes = 0);
    // Opens bytes in memory (copied); null when their type is unknown.
    static std::unique_ptr<ImageSource> open_memory(const uint8_t* data, size_t size,
                                                    OpenStatus* status = nullptr);

    ImageType type() const { return type_; }
    // Number of images in the source (frames of an animation, pages of a TIFF, top-level
    // images of a HEIF); 0 when the file is too damaged to tell.
    size_t count() noexcept;
    // Properties of image `index`; false when they cannot be read.
    bool properties(size_t index, ImageProperties& out) noexcept;
    // True when the data of image `index` is whole: a file cut short inside the
    // image, or one whose image cannot be read, is not. May decode the image (at
    // a reduced size where the format allows).
    bool is_complete(size_t index) noexcept;
    // Decodes image `index` to sRGB. Fully transparent pixels come out as 0,0,0,0, and
    // semi-transparent ones carry the rounding of a premultiplied drawing step. On any
    // result but Ok, `out` is untouched.
    DecodeResult decode(size_t index, const DecodeOptions& options, DecodedPixels& out) noexcept;

    const std::vector<uint8_t>& bytes() const { return bytes_; }

  protected:
    ImageSource(ImageType type, std::vector<uint8_t> bytes) : type_(type), bytes_(std::move(bytes)) {}

    // What a reader hands back from read_pixels: the pixels as stored (orientation not
    // yet applied), already converted to sRGB.
    struct RawPixels {
        DecodedPixels pixels;
        bool premultiplied = false;  // colour already multiplied by alpha
    };
    // The readers' side. They may throw std::bad_alloc; the public functions catch it.
    // read_properties is only asked for index < read_count(); read_pixels only after
    // read_properties succeeded and the size passed the caller's check, which it is
    // given again for sizes it learns only while decoding.
    virtual size_t read_count() = 0;
    virtual bool read_properties(size_t index, ImageProperties& out) = 0;
    virtual DecodeResult read_pixels(size_t index, bool (*fits)(int64_t, int64_t), RawPixels& out) = 0;
    // Asked only for an index whose properties were read. Readers that refuse
    // incomplete data while reading their properties keep this default.
    virtual bool read_complete(size_t) { return true; }

  private:
    ImageType type_;
    std::vector<uint8_t> bytes_;
};

}  // namespace qv

#endif  // QV_IMAGE_SOURCE_H
