// Telling the kind of an image file from its first bytes, never from its name.
#include <cstring>

#include "image_source.h"

namespace qv {

namespace {

bool starts_with(const uint8_t* data, size_t size, const char* magic, size_t n, size_t offset = 0) {
    return size >= offset + n && std::memcmp(data + offset, magic, n) == 0;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The HEIF family member a brand stands for; Unknown for brands of no image kind.
ImageType heif_brand(const uint8_t* b) {
    struct Brand {
        char name[5];
        ImageType type;
    };
    static const Brand brands[] = {
        {"heic", ImageType::HEIC}, {"heix", ImageType::HEIC},  {"heim", ImageType::HEIC},
        {"heis", ImageType::HEIC}, {"hevc", ImageType::HEICS}, {"hevx", ImageType::HEICS},
        {"mif1", ImageType::HEIF}, {"msf1", ImageType::HEIF},  {"avif", ImageType::AVIF},
        {"avis", ImageType::AVIS},
    };
    for (const Brand& brand : brands) {
        if (std::memcmp(b, brand.name, 4) == 0) return brand.type;
    }
    return ImageType::Unknown;
}

// An ISO base media "ftyp" box: the major brand decides; when it names no image
// kind, the first compatible brand that does.
ImageType sniff_ftyp(const uint8_t* data, size_t size) {
    if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return ImageType::Unknown;
    uint32_t box = be32(data);
    if (box < 16) return ImageType::Unknown;
    ImageType major = heif_brand(data + 8);
    if (major != ImageType::Unknown) return major;
    size_t end = box < size ? box : size;
    for (size_t pos = 16; pos + 4 <= end; pos += 4) {
        ImageType t = heif_brand(data + pos);
        if (t != ImageType::Unknown) return t;
    }
    return ImageType::Unknown;
}

bool sniff_bmp(const uint8_t* data, size_t size) {
    if (!starts_with(data, size, "BM", 2) || size < 18) return false;
    // The size of the info header that follows the 14-byte file header names the variant.
    switch (le32(data + 14)) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return true;
        default:
            return false;
    }
}

}  // namespace

ImageType sniff_type(const uint8_t* data, size_t size) {
    if (data == nullptr) return ImageType::Unknown;
    if (starts_with(data, size, "\x89PNG\r\n\x1a\n", 8)) return ImageType::PNG;
    if (starts_with(data, size, "\xff\xd8\xff", 3)) return ImageType::JPEG;
    if (starts_with(data, size, "RIFF", 4) && starts_with(data, size, "WEBP", 4, 8)) return ImageType::WebP;
    if (starts_with(data, size, "II*\0", 4) || starts_with(data, size, "MM\0*", 4) ||
        starts_with(data, size, "II+\0", 4) || starts_with(data, size, "MM\0+", 4))
        return ImageType::TIFF;
    if (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)) return ImageType::GIF;
    if (starts_with(data, size, "8BPS\0\1", 6)) return ImageType::PSD;
    if (sniff_bmp(data, size)) return ImageType::BMP;
    if (starts_with(data, size, "%PDF-", 5)) return ImageType::PDF;
    return sniff_ftyp(data, size);
}

}  // namespace qv
