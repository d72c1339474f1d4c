/*
 * Makes the inputs that tests need and reads results back: temporary folders, whole files,
 * generated pictures, and PNG, JPEG and WebP bytes. The picture makers return RGBA rows packed
 * without padding, the layout the PNG and WebP writers expect. A PNG can be split into chunks,
 * edited and joined again with fresh checksums, and an encoded JPEG can be given an orientation
 * tag. Random content comes from fixed or passed seeds, so equal arguments give equal pixels.
 */
#include "test_files.h"

#include <png.h>
#include <stdio.h>
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

#include "jpeg_compress.h"
#include "qv_engine.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qvtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy ending in a null
    // byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> gradient_rgba(uint32_t w, uint32_t h, bool alpha) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            // With w = 5 the columns hold 0, 63, 127, 191 and 255. The test for w > 1 avoids a
            // division by zero in a picture one pixel wide.
            px[0] = static_cast<uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
            px[1] = static_cast<uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
            // Blue climbs by 7 per step and wraps: x + y = 36 gives 252, 37 gives 3.
            px[2] = static_cast<uint8_t>((x + y) * 7 % 256);
            px[3] = alpha ? static_cast<uint8_t>(w > 1 ? x * 255 / (w - 1) : 255) : 255;
        }
    }
    return p;
}

std::vector<uint8_t> png_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only reports the size needed; the second one writes. The row
    // stride of 0 means packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png size");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png write");
    // The second call sets size to the bytes really written, so the vector is cut to that.
    out.resize(size);
    return out;
}

// PNG stores its integers most significant byte first, whatever the machine's own order.
static uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
static void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

std::vector<uint8_t> grainy_rgba(uint32_t w, uint32_t h, uint32_t seed, int spread) {
    std::vector<uint8_t> px = gradient_rgba(w, h);
    for (size_t i = 0; i < px.size(); ++i) {
        // Alpha keeps its value and uses up no random draw.
        if (i % 4 == 3) continue;
        seed = seed * 1664525u + 1013904223u;
        // With spread 3 the remainder is 0 to 6, so the change is -3 to 3. The draw has 256
        // values, so the full range is reached only for spreads up to 127; spread must not be
        // negative.
        const int v = px[i] + static_cast<int>((seed >> 24) % uint32_t(2 * spread + 1)) - spread;
        px[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return px;
}

std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& png, uint32_t* w, uint32_t* h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
    // The begin call fills in the file's own format, so RGBA must be set after it and before
    // PNG_IMAGE_SIZE, which depends on it. On failure *w and *h stay untouched.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

std::vector<uint8_t> rgb_of(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

std::vector<PngChunk> png_chunks(const std::vector<uint8_t>& png) {
    std::vector<PngChunk> chunks;
    // The 8-byte signature is skipped without being checked.
    size_t pos = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum. A 13-byte IHDR at 8 puts
    // the next chunk at 33. Checksums are not kept; png_from_chunks computes new ones.
    while (pos + 12 <= png.size()) {
        uint32_t len = be32(&png[pos]);
        PngChunk c;
        c.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        c.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + len);
        chunks.push_back(c);
        pos += 12 + len;
    }
    return chunks;
}

std::vector<uint8_t> png_from_chunks(const std::vector<PngChunk>& chunks) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const auto& c : chunks) {
        put_be32(out, static_cast<uint32_t>(c.data.size()));
        // The checksum covers type and data but not the length, so the range starts here.
        size_t start = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
        put_be32(out, static_cast<uint32_t>(crc));
    }
    return out;
}

std::vector<uint8_t> ihdr_data(uint32_t w, uint32_t h) {
    std::vector<uint8_t> d;
    put_be32(d, w);
    put_be32(d, h);
    // Eight bits per channel, colour type 6 (RGBA), the standard compression and filter methods,
    // no interlacing.
    d.insert(d.end(), {8, 6, 0, 0, 0});
    return d;
}

std::vector<uint8_t> compress_jpeg(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int components,
                                   J_COLOR_SPACE in, J_COLOR_SPACE stored, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // libjpeg allocates and grows this buffer; mem and mem_size are final only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = components;
    cinfo.in_color_space = in;
    // The defaults depend on in_color_space, so that is set before. They would also overwrite the
    // stored colour space and quality, so those follow.
    jpeg_set_defaults(&cinfo);
    if (stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < h) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(cinfo.next_scanline) * w * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + mem_size);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the output buffer, which belongs to the caller.
    std::free(mem);
    return out;
}

std::vector<uint8_t> jpeg_bytes(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int components,
                                int quality) {
    // Any count other than 1 is taken as RGB, so colour input needs 3 components.
    return compress_jpeg(pixels, w, h, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB, JCS_UNKNOWN,
                         quality);
}

std::vector<uint8_t> jpeg_with_orientation(const std::vector<uint8_t>& jpeg, int orientation) {
    // APP1 "Exif\0\0" + little-endian TIFF header + IFD0 with one SHORT tag 0x0112.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD at 8
                                 1, 0,                           // one entry
                                 0x12, 0x01, 3, 0, 1, 0, 0, 0,   // tag, SHORT, count 1
                                 uint8_t(orientation), 0, 0, 0,  // value
                                 0, 0, 0, 0};                    // no next IFD
    std::vector<uint8_t> app1 = {0xFF, 0xE1};
    // The length counts its own two bytes but not the marker: 2 + 6 + 26 = 34, stored as 0 and 34.
    size_t len = 2 + 6 + tiff.size();
    app1.push_back(uint8_t(len >> 8));
    app1.push_back(uint8_t(len));
    const char exif[6] = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif, exif + 6);
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The first two bytes are the start-of-image marker, which must stay in front; the new segment
    // goes right behind it.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::vector<uint8_t> gray_text_page_rgba(uint32_t w, uint32_t h) {
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 255);
    auto ink = [&](uint32_t x, uint32_t y, uint8_t v) {
        // The darker value wins, so a soft border never lightens a stroke it touches, and points
        // off the page are dropped.
        if (x < w && y < h && gray[size_t(y) * w + x] > v) gray[size_t(y) * w + x] = v;
    };
    // A glyph: a vertical stem and a bar, strokes 2 pixels wide with a soft border.
    auto stroke = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) ink(x, y, 0);
        for (uint32_t y = y0 == 0 ? 0 : y0 - 1; y <= y1; ++y) {
            // At column 0 the border falls on the stroke itself, which stays black.
            ink(x0 == 0 ? 0 : x0 - 1, y, 150);
            ink(x1, y, 110);
        }
        for (uint32_t x = x0; x < x1; ++x) {
            ink(x, y0 == 0 ? 0 : y0 - 1, 200);
            ink(x, y1, 170);
        }
    };
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Lines start at rows 8, 36, 64 and so on while the 12-pixel stem and its border fit. A page
    // of at most 22 rows or 20 columns stays white.
    for (uint32_t line = 8; line + 14 < h; line += 28) {
        uint32_t x = 8;
        while (x + 12 < w) {
            // Glyphs are 6 to 10 pixels wide; the bar starts 2 to 9 rows below the top, so it ends
            // within the stem.
            const uint32_t glyph = 6 + next() % 5;
            stroke(x, line, x + 2, line + 12);
            const uint32_t bar = line + 2 + next() % 8;
            stroke(x + 2, bar, x + glyph - 1, bar + 2);
            // A remainder of 0 out of 7 adds 6 pixels, which makes a gap between words.
            x += glyph + 2 + (next() % 7 == 0 ? 6 : 0);
        }
    }
    std::vector<uint8_t> rgba(gray.size() * 4);
    for (size_t i = 0; i < gray.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = gray[i];
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

std::vector<uint8_t> incompressible_png(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Clearing the two low bits leaves 64 levels per colour channel; alpha is opaque.
        pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random() & 0xFC);
    }
    QVImage image{pixels.data(), w, h};
    QVStrategy strategy;
    qv_default_strategy(&strategy);
    // Balanced PNG of a non-PNG source is the plain PNG writer, no search.
    QVBuffer plain = qv_encode(&image, QV_FORMAT_JPEG, QV_FORMAT_PNG, QV_QUALITY_BALANCED, nullptr, 0, nullptr, 0, 1,
                               &strategy);
    if (plain.size == 0) throw std::runtime_error("incompressible_png: no PNG");
    // The bytes are copied out before the engine's buffer is freed.
    std::vector<uint8_t> out(plain.data, plain.data + plain.size);
    qv_free(plain.data);
    return out;
}

std::vector<uint8_t> webp_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    uint8_t* out = nullptr;
    // The stride is w * 4 bytes. This libwebp call may change the colour of fully transparent
    // pixels, so compare those by alpha only. A size of 0 gives an empty vector.
    size_t n = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                      static_cast<int>(w * 4), &out);
    std::vector<uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

}  // namespace qvtest
