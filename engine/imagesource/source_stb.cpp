// BMP and the composite image of a PSD through stb_image. This translation unit
// holds stb_image's implementation, compiled for those two formats only; the size
// from the header is checked against the caller's limits, and the file's length
// against the pixel data the header declares, before anything is decoded.
#include <climits>
#include <cstdint>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 100000
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}
uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}

// Sides beyond this are refused by stb_image itself (STBI_MAX_DIMENSIONS).
constexpr uint64_t kMaxSide = 100000;

// The file size an uncompressed BMP needs for the rows its header declares: the
// offset of the pixel data, every row with its padding but the last row's. 0
// when the header does not say (RLE or unknown compression, a header of another
// kind): stb_image then decides alone.
uint64_t bmp_declared_bytes(const uint8_t* b, size_t n) {
    if (n < 26) return 0;
    const uint64_t offset = le32(b + 10);
    const uint32_t header = le32(b + 14);
    int64_t width, height;
    uint32_t bpp, compression = 0;
    if (header == 12) {
        width = le16(b + 18);
        height = le16(b + 20);
        bpp = le16(b + 24);
    } else if (header >= 40 && n >= 34) {
        width = static_cast<int32_t>(le32(b + 18));
        height = static_cast<int32_t>(le32(b + 22));
        bpp = le16(b + 28);
        compression = le32(b + 30);
    } else {
        return 0;
    }
    // BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS store plain rows.
    if (compression != 0 && compression != 3 && compression != 6) return 0;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    if (width <= 0 || static_cast<uint64_t>(width) > kMaxSide || rows == 0 || rows > kMaxSide) return 0;
    const uint64_t bits = static_cast<uint64_t>(width) * bpp;
    const uint64_t stride = (bits + 31) / 32 * 4;
    const uint64_t start = offset > 14 + uint64_t(header) ? offset : 14 + uint64_t(header);
    return start + stride * (rows - 1) + (bits + 7) / 8;
}

// The file size a PSD needs for the composite image its header declares: every
// section up to the image data, then the data of every channel, raw or as the
// RLE row lengths say. 0 when the header does not say (another depth or version).
uint64_t psd_declared_bytes(const uint8_t* b, size_t n) {
    if (n < 26 || be16(b + 4) != 1) return 0;
    const uint64_t channels = be16(b + 12);
    const uint64_t height = be32(b + 14), width = be32(b + 18);
    const uint32_t depth = be16(b + 22);
    if (channels == 0 || channels > 16 || height == 0 || height > kMaxSide || width == 0 || width > kMaxSide)
        return 0;
    if (depth != 8 && depth != 16) return 0;
    // Colour mode data, image resources, layer and mask information: each a
    // 4-byte length and that many bytes.
    uint64_t pos = 26;
    for (int section = 0; section < 3; ++section) {
        if (pos + 4 > n) return pos + 4;
        pos += 4 + uint64_t(be32(b + pos));
    }
    if (pos + 2 > n) return pos + 2;
    const uint32_t compression = be16(b + pos);
    pos += 2;
    if (compression == 0) return pos + channels * height * width * (depth / 8);
    if (compression != 1) return 0;
    const uint64_t counts = channels * height;
    if (pos + counts * 2 > n) return pos + counts * 2;
    uint64_t packed = 0;
    for (uint64_t i = 0; i < counts; ++i) packed += be16(b + pos + i * 2);
    return pos + counts * 2 + packed;
}

class StbSource final : public ImageSource {
  public:
    StbSource(ImageType type, std::vector<uint8_t> bytes) : ImageSource(type, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        scan();
        return valid_ ? 1 : 0;
    }

    bool read_properties(size_t, ImageProperties& out) override {
        scan();
        out = props_;
        return valid_;
    }

    DecodeResult read_pixels(size_t, bool (*)(int64_t, int64_t), RawPixels& out) override {
        // The header's size was checked against the caller's limits before this call.
        int w = 0, h = 0, comp = 0;
        stbi_uc* data =
            stbi_load_from_memory(bytes().data(), static_cast<int>(bytes().size()), &w, &h, &comp, 4);
        if (data == nullptr) return DecodeResult::Failed;
        if (w != props_.width || h != props_.height) {
            stbi_image_free(data);
            return DecodeResult::Failed;
        }
        // stb_image allocates with malloc, so its buffer is handed on as it is.
        out.pixels.rgba.reset(data);
        out.pixels.width = static_cast<uint32_t>(w);
        out.pixels.height = static_cast<uint32_t>(h);
        return DecodeResult::Ok;
    }

  private:
    void scan() {
        if (scanned_) return;
        scanned_ = true;
        if (bytes().size() > static_cast<size_t>(INT_MAX)) return;
        int w = 0, h = 0, comp = 0;
        if (!stbi_info_from_memory(bytes().data(), static_cast<int>(bytes().size()), &w, &h, &comp)) return;
        // A file cut short is damaged: stb_image would fill the missing rows and
        // take as long over them as over real ones.
        const uint64_t declared = type() == ImageType::BMP
                                      ? bmp_declared_bytes(bytes().data(), bytes().size())
                                      : psd_declared_bytes(bytes().data(), bytes().size());
        if (bytes().size() < declared) return;
        props_.width = w;
        props_.height = h;
        props_.has_alpha = comp == 2 || comp == 4;
        valid_ = w > 0 && h > 0;
    }

    bool scanned_ = false;
    bool valid_ = false;
    ImageProperties props_;
};

}  // namespace

std::unique_ptr<ImageSource> make_stb_source(ImageType type, std::vector<uint8_t> bytes) {
    return std::make_unique<StbSource>(type, std::move(bytes));
}

}  // namespace qv
