// Decoding: qv_decode_file over the shared image source, the in-memory PNG and
// WebP decoders the encoders use to check their candidates, and qv_verify_encoded.
// Nothing here lets an exception out: every entry point catches at its edge and
// answers with a status.
#include <png.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine_internal.h"
#include "image_source.h"

namespace {

constexpr const char* kPng = "public.png";
constexpr const char* kWebp = "org.webmproject.webp";
constexpr const char* kHeic = "public.heic";
constexpr const char* kAvif = "public.avif";

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool fits_limits(int64_t width, int64_t height) {
    return image_fits_limits(width, height);
}

// An APNG control chunk ahead of the image data marks an animation. Only bytes with
// the PNG signature are walked, chunk head by chunk head; damage simply ends the walk.
bool png_bytes_are_animated(const std::vector<uint8_t>& b) {
    if (b.size() < 8 || png_sig_cmp(b.data(), 0, 8) != 0) return false;
    size_t pos = 8;
    while (b.size() - pos >= 8) {
        const uint8_t* type = b.data() + pos + 4;
        if (std::memcmp(type, "acTL", 4) == 0) return true;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
        const uint64_t skip = uint64_t(12) + be32(b.data() + pos);  // head, data and CRC
        if (skip > b.size() - pos) return false;
        pos += static_cast<size_t>(skip);
    }
    return false;
}

// The extended WebP header with its animation flag set. Bytes shorter than the
// header are left to the decoder.
bool webp_bytes_are_animated(const std::vector<uint8_t>& b) {
    if (b.size() < 30) return false;
    return std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBPVP8X", 8) == 0 &&
           (b[20] & 0x02) != 0;
}

QVDecodeStatus decode_file(const char* path, const char* expected, QVImage* out) {
    // 1. The image source: a file longer than the memory budget is refused before
    //    it is read, anything else is read once into memory.
    qv::OpenStatus open_status = qv::OpenStatus::Ok;
    std::unique_ptr<qv::ImageSource> source = qv::ImageSource::open_file(path, &open_status);

    // 2. Animation pre-scans, by contents, before the decoder is asked. They walk
    //    the bytes already read; bytes of an unknown kind never have the signature.
    if (source && std::strcmp(expected, kPng) == 0 && png_bytes_are_animated(source->bytes()))
        return QV_DECODE_ANIMATED;
    if (source && std::strcmp(expected, kWebp) == 0 && webp_bytes_are_animated(source->bytes()))
        return QV_DECODE_ANIMATED;
    if (!source) {
        if (open_status == qv::OpenStatus::UnknownType) return QV_DECODE_MISMATCH;
        if (open_status == qv::OpenStatus::TooLarge) return QV_DECODE_TOO_LARGE;
        return QV_DECODE_FAILED;
    }

    // 3. The type the contents have against the one the caller expects.
    const char* actual = qv::type_identifier(source->type());
    bool same = std::strcmp(actual, expected) == 0 ||
                (std::strcmp(expected, kHeic) == 0 && std::strcmp(actual, "public.heif") == 0);
    if (!same) {
        if (std::strcmp(expected, kAvif) == 0 && std::strcmp(actual, "public.avis") == 0)
            return QV_DECODE_ANIMATED;
        if (std::strcmp(expected, kHeic) == 0 && std::strcmp(actual, "public.heics") == 0)
            return QV_DECODE_ANIMATED;
        return QV_DECODE_MISMATCH;
    }

    // 4. Exactly one image.
    size_t count = source->count();
    if (count == 0) return QV_DECODE_FAILED;
    if (count > 1) return QV_DECODE_ANIMATED;

    // 5. Its size against the limits, memory read afresh.
    qv::ImageProperties props;
    if (!source->properties(0, props) || !image_fits_limits(props.width, props.height))
        return QV_DECODE_TOO_LARGE;

    // 6. Orientation applied at full size, except for PNG which is never rotated.
    qv::DecodeOptions options;
    options.fits = fits_limits;
    if (props.orientation >= 2 && props.orientation <= 8 && std::strcmp(expected, kPng) != 0) {
        options.apply_orientation = true;
        options.max_pixel_size =
            static_cast<uint32_t>(props.width > props.height ? props.width : props.height);
    }
    qv::DecodedPixels pixels;
    switch (source->decode(0, options, pixels)) {
        case qv::DecodeResult::Ok:
            break;
        case qv::DecodeResult::TooLarge:
            return QV_DECODE_TOO_LARGE;
        case qv::DecodeResult::Failed:
            return QV_DECODE_FAILED;
    }

    // 7. The decoded size (orientation may have swapped the sides) meets the limits again.
    if (!image_fits_limits(pixels.width, pixels.height)) return QV_DECODE_TOO_LARGE;
    out->width = pixels.width;
    out->height = pixels.height;
    out->rgba = pixels.rgba.release();
    return QV_DECODE_OK;
}

// libpng's simplified reader over bytes already checked by the caller. The reader
// keeps its own jump point, so no libpng error reaches this frame.
QVDecodeStatus read_png_simplified(const uint8_t* data, size_t size, QVImage* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        png_image_free(&image);
        return QV_DECODE_FAILED;
    }
    if (!image_fits_limits(image.width, image.height)) {
        png_image_free(&image);
        return QV_DECODE_TOO_LARGE;
    }
    image.format = PNG_FORMAT_RGBA;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    auto* rgba = static_cast<uint8_t*>(std::malloc(n * 4));
    if (rgba == nullptr) {
        png_image_free(&image);
        return QV_DECODE_FAILED;
    }
    if (!png_image_finish_read(&image, nullptr, rgba, 0, nullptr)) {
        png_image_free(&image);
        std::free(rgba);
        return QV_DECODE_FAILED;
    }
    png_image_free(&image);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = rgba + i * 4;
        if (p[3] == 0) p[0] = p[1] = p[2] = 0;
    }
    out->rgba = rgba;
    out->width = image.width;
    out->height = image.height;
    return QV_DECODE_OK;
}

}  // namespace

extern "C" QVDecodeStatus qv_decode_file(const char* path, const char* type_identifier, QVImage* out) {
    if (path == nullptr || type_identifier == nullptr || out == nullptr) return QV_DECODE_FAILED;
    try {
        return decode_file(path, type_identifier, out);
    } catch (...) {
        return QV_DECODE_FAILED;
    }
}

extern "C" QVDecodeStatus decode_png_file(const char* path, QVImage* out) {
    return qv_decode_file(path, kPng, out);
}

extern "C" QVDecodeStatus decode_png_memory(const uint8_t* data, size_t size, QVImage* out) {
    if (data == nullptr || out == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return QV_DECODE_MISMATCH;
    // Our own walk up to the first image data: a chunk running past the end is damage,
    // an APNG control chunk an animation.
    size_t pos = 8;
    while (size - pos > 11) {
        uint32_t length = be32(data + pos);
        if (length > size - pos - 12) return QV_DECODE_FAILED;
        const uint8_t* type = data + pos + 4;
        if (std::memcmp(type, "acTL", 4) == 0) return QV_DECODE_ANIMATED;
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        pos += 12 + static_cast<size_t>(length);
    }
    return read_png_simplified(data, size, out);
}

extern "C" QVDecodeStatus decode_webp_memory(const uint8_t* data, size_t size, QVImage* out) {
    if (data == nullptr || out == nullptr) return QV_DECODE_FAILED;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return QV_DECODE_FAILED;
    if (features.has_animation) return QV_DECODE_ANIMATED;
    if (!image_fits_limits(features.width, features.height)) return QV_DECODE_TOO_LARGE;
    const size_t stride = static_cast<size_t>(features.width) * 4;
    const size_t bytes = stride * static_cast<size_t>(features.height);
    auto* rgba = static_cast<uint8_t*>(std::malloc(bytes));
    if (rgba == nullptr) return QV_DECODE_FAILED;
    if (WebPDecodeRGBAInto(data, size, rgba, bytes, static_cast<int>(stride)) == nullptr) {
        std::free(rgba);
        return QV_DECODE_FAILED;
    }
    out->rgba = rgba;
    out->width = static_cast<uint32_t>(features.width);
    out->height = static_cast<uint32_t>(features.height);
    return QV_DECODE_OK;
}

extern "C" bool qv_verify_encoded(const uint8_t* data, size_t size, QVFormat kind) {
    if (data == nullptr || size == 0) return false;
    QVImage image = {nullptr, 0, 0};
    QVDecodeStatus status;
    if (kind == QV_FORMAT_PNG)
        status = decode_png_memory(data, size, &image);
    else if (kind == QV_FORMAT_WEBP)
        status = decode_webp_memory(data, size, &image);
    else
        return false;
    qv_free(image.rgba);
    return status == QV_DECODE_OK;
}
