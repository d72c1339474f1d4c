// PNG through the libpng simplified reader (which catches libpng's errors itself),
// with our own walk over the chunks for the frame count (APNG "acTL"), the
// embedded profile ("iCCP") and the EXIF orientation ("eXIf"). Gamma and primaries
// without a profile are left to libpng.
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

// Reads a PNG in two independent ways: scan() walks the chunks for facts about the file, and
// libpng's simplified reader decodes the pixels. The walk runs once, on the first request for the
// count or the properties, and its results stay in the members. read_pixels takes the inflated
// profile and the gray flag from there but does not start the walk itself, so a count or
// properties request has to come first for the profile to be applied.
constexpr size_t kMaxProfileBytes = 16u << 20;  // inflated iCCP beyond this is ignored

uint32_t be32(const uint8_t* p) {
    // PNG stores integers big-endian. The casts come before the shifts so that a high top byte
    // does not overflow a signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Inflates a zlib stream; false when damaged or larger than the limit.
bool inflate_bounded(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    uint8_t chunk[16384];
    int rc;
    do {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
        // Checked after each block of at most 16384 bytes, so a small stream that expands
        // enormously is stopped soon after the limit. The error code ends the loop and makes the
        // result false.
        if (out.size() > kMaxProfileBytes) rc = Z_DATA_ERROR;
    } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
    inflateEnd(&zs);
    // Only a stream that reached its end counts; one cut short leaves the loop with another code.
    // The output may then hold partial data, which the caller must drop.
    return rc == Z_STREAM_END;
}

class PngSource final : public ImageSource {
  public:
    explicit PngSource(std::vector<uint8_t> bytes) : ImageSource(ImageType::PNG, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        scan();
        return valid_ ? frames_ : 0;
    }

    bool read_properties(size_t, ImageProperties& out) override {
        scan();
        out = props_;
        return valid_;
    }

    DecodeResult read_pixels(size_t, bool (*fits)(int64_t, int64_t), RawPixels& out) override {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        // From here on every way out calls png_image_free, which releases what libpng attached to
        // the image.
        if (!png_image_begin_read_from_memory(&image, bytes().data(), bytes().size())) {
            png_image_free(&image);
            return DecodeResult::Failed;
        }
        if (fits != nullptr && !fits(image.width, image.height)) {
            png_image_free(&image);
            return DecodeResult::TooLarge;
        }
        image.format = PNG_FORMAT_RGBA;
        DecodedPixels px;
        if (!allocate_pixels(px, image.width, image.height)) {
            png_image_free(&image);
            return DecodeResult::Failed;
        }
        // Row stride 0 means tightly packed rows, width * 4 bytes, which matches the buffer from
        // allocate_pixels.
        if (!png_image_finish_read(&image, nullptr, px.rgba.get(), 0, nullptr)) {
            png_image_free(&image);
            return DecodeResult::Failed;
        }
        png_image_free(&image);
        if (!icc_.empty())
            convert_to_srgb(icc_.data(), icc_.size(), gray_ ? ColourConverter::Input::Gray : ColourConverter::Input::RGBA,
                            px);
        out.pixels = std::move(px);
        return DecodeResult::Ok;
    }

  private:
    // One pass over the chunks up to the first IDAT (and on for eXIf, which may follow it).
    void scan() {
        if (scanned_) return;
        scanned_ = true;
        const std::vector<uint8_t>& b = bytes();
        // 8 signature bytes and a whole IHDR chunk: 4 length, 4 type, 13 data and 4 CRC make 25.
        if (b.size() < 8 + 25 || png_sig_cmp(b.data(), 0, 8) != 0) return;
        size_t pos = 8;
        bool seen_idat = false;
        std::vector<uint8_t> iccp;
        // pos never passes the end, because the length check below keeps the whole chunk inside
        // the file; the unsigned subtraction therefore cannot wrap.
        while (b.size() - pos >= 12) {
            uint32_t len = be32(&b[pos]);
            // A chunk running past the end stops the walk, but what was gathered before it is
            // kept.
            if (len > b.size() - pos - 12) break;
            const uint8_t* type = &b[pos + 4];
            const uint8_t* data = &b[pos + 8];
            if (pos == 8) {
                if (std::memcmp(type, "IHDR", 4) != 0 || len < 13) return;
                props_.width = be32(data);
                props_.height = be32(data + 4);
                uint8_t colour_type = data[9];
                // Bit 4 of the colour type means an alpha channel, bit 2 means colour. Type 4 is
                // gray with alpha, type 6 is RGB with alpha.
                props_.has_alpha = (colour_type & 4) != 0;
                gray_ = (colour_type & 2) == 0 && colour_type != 3;
                valid_ = true;
            } else if (std::memcmp(type, "IDAT", 4) == 0) {
                seen_idat = true;
            } else if (std::memcmp(type, "IEND", 4) == 0) {
                break;
            } else if (std::memcmp(type, "acTL", 4) == 0 && !seen_idat && len >= 8) {
                uint32_t frames = be32(data);
                // A count of 0 or 1 leaves the default of one frame.
                if (frames > 1) frames_ = frames;
            } else if (std::memcmp(type, "tRNS", 4) == 0 && !seen_idat) {
                // Transparency can also come from tRNS, for colour types without an alpha channel.
                props_.has_alpha = true;
            } else if (std::memcmp(type, "iCCP", 4) == 0 && !seen_idat && iccp.empty()) {
                // name (1..79 bytes), NUL, compression method 0, zlib stream
                const void* nul = std::memchr(data, 0, len < 80 ? len : 80);
                if (nul != nullptr) {
                    // Skips the NUL and the method byte: a 3-byte name has its NUL at 3, the
                    // method at 4 and the stream at 5. Testing at against len first keeps the
                    // method byte within the chunk.
                    size_t at = static_cast<const uint8_t*>(nul) - data + 2;
                    if (at <= len && data[at - 1] == 0 && !inflate_bounded(data + at, len - at, iccp))
                        iccp.clear();
                }
            } else if (std::memcmp(type, "eXIf", 4) == 0) {
                props_.orientation = exif_orientation(data, len);
            }
            // 12 covers the length, type and CRC fields around the data; the CRC is not verified
            // here.
            pos += 12 + static_cast<size_t>(len);
        }
        // An embedded profile outranks an sRGB chunk beside it.
        icc_ = std::move(iccp);
    }

    bool scanned_ = false;
    bool valid_ = false;
    bool gray_ = false;
    size_t frames_ = 1;
    ImageProperties props_;
    std::vector<uint8_t> icc_;
};

}  // namespace

std::unique_ptr<ImageSource> make_png_source(std::vector<uint8_t> bytes) {
    return std::make_unique<PngSource>(std::move(bytes));
}

}  // namespace qv
