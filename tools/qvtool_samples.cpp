// The bundled demo samples: small images this program draws itself, so the demo
// never depends on third-party files.
#include <stdio.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <webp/encode.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvtool.h"

namespace qvtool {

namespace {

using Pixels = std::vector<uint8_t>;

// Limits come before rounding, so the cast only sees 0 to 255: -7.5 gives 0, 254.6 gives 255 and
// 300 gives 255.
uint8_t clamp8(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// A landscape-like picture: sky gradient, hills, soft texture and a little grain.
Pixels photo(uint32_t w, uint32_t h) {
    Pixels p(size_t(w) * h * 4);
    // A fixed seed makes the grain repeat from run to run.
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            double fx = double(x) / w, fy = double(y) / h;
            // Height of the horizon as a fraction of the picture, measured from the top. In the
            // first column it is 0.6 + 0.05 * sin(1), about 0.642, so with 320 rows the sky fills
            // rows 0 to 205.
            double hill = 0.6 + 0.12 * std::sin(fx * 7.0) + 0.05 * std::sin(fx * 23.0 + 1.0);
            double r, g, b;
            if (fy < hill) {
                r = 90 + 120 * fy;
                g = 150 + 80 * fy;
                b = 235 - 30 * fy;
            } else {
                // t swings between 0 and 1 and gives the ground slanted stripes; red, for example,
                // runs from 60 to 100.
                double t = 0.5 + 0.5 * std::sin(fx * 40.0 + fy * 25.0);
                r = 60 + 40 * t;
                g = 120 + 50 * t - 40 * (fy - hill);
                b = 40 + 20 * t;
            }
            // Linear congruential step, once per pixel in row order. It relies on unsigned
            // arithmetic wrapping modulo 2^32.
            seed = seed * 1103515245u + 12345u;
            // Four bits give 0 to 15, shifted to -7.5 to 7.5 so the grain is centred on zero. The
            // same value goes to all three channels, which changes brightness and not tint.
            double grain = double((seed >> 16) & 15) - 7.5;
            uint8_t* px = &p[(size_t(y) * w + x) * 4];
            px[0] = clamp8(r + grain);
            px[1] = clamp8(g + grain);
            px[2] = clamp8(b + grain);
            px[3] = 255;
        }
    }
    return p;
}

// A round badge with a soft edge on a transparent background.
Pixels badge(uint32_t size) {
    Pixels p(size_t(size) * size * 4);
    // Pixel centres run from 0 to size - 1, so for size 200 the middle is 99.5 and the radius is
    // 84.
    double c = (size - 1) / 2.0, radius = size * 0.42;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            double d = std::hypot(x - c, y - c);
            // Alpha falls from 1 to 0 over the outer three pixels: at radius 84, distance 81 gives
            // 1, 82.5 gives 0.5 (stored as 128) and 84 gives 0. Colour is not multiplied by alpha.
            double a = std::fmin(1.0, std::fmax(0.0, (radius - d) / 3.0));
            uint8_t* px = &p[(size_t(y) * size + x) * 4];
            px[0] = clamp8(230 - 80.0 * y / size);
            px[1] = clamp8(80 + 100.0 * x / size);
            px[2] = 60;
            px[3] = clamp8(255 * a);
        }
    }
    return p;
}

// A flat graphic: a few solid shapes in four colours.
Pixels graphic(uint32_t w, uint32_t h) {
    Pixels p(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * w + x) * 4];
            uint8_t r = 250, g = 248, b = 240;
            // The first matching shape wins. At 400 by 260 the band covers rows 0 to 51, the disc
            // has centre (120, 143) and radius 65, and the rectangle spans columns 201 to 359 and
            // rows 105 to 207.
            if (y < h / 5)
                r = 30, g = 60, b = 120;
            else if (std::hypot(double(x) - w * 0.3, double(y) - h * 0.55) < h * 0.25)
                r = 220, g = 60, b = 50;
            else if (x > w / 2 && x < w * 9 / 10 && y > h * 2 / 5 && y < h * 4 / 5)
                r = 40, g = 160, b = 90;
            px[0] = r;
            px[1] = g;
            px[2] = b;
            px[3] = 255;
        }
    }
    return p;
}

// JPEG of opaque RGBA pixels, with an EXIF block carrying `orientation` when it is not 1.
std::vector<uint8_t> encode_jpeg(const Pixels& rgba, uint32_t w, uint32_t h, int orientation) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // With a null buffer and size 0 the library allocates the output itself, and the caller must
    // free it.
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    // The defaults depend on the input colour space, so that is set first; the quality call then
    // adjusts the tables set up here.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (orientation != 1) {
        // "Exif\0\0", little-endian TIFF header, IFD0 with the orientation tag only.
        const JOCTET exif[] = {'E', 'x',  'i',  'f', 0,
                               0,   'I',  'I',  42,  0,
                               8,   0,    0,    0,   1,
                               0,   0x12, 0x01, 3,   0,
                               1,   0,    0,    0,   JOCTET(orientation),
                               0,   0,    0,    0,   0,
                               0,   0};
        // APP1 markers must be written after jpeg_start_compress and before the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    while (cinfo.next_scanline < h) {
        // The library advances next_scanline itself. The cast is needed because JSAMPROW is not
        // const; the row is only read.
        JSAMPROW row = const_cast<JSAMPROW>(&rgba[size_t(cinfo.next_scanline) * w * 4]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // mem and mem_size are final only after jpeg_finish_compress. Destroying the compressor does
    // not release this buffer, hence the separate free.
    std::vector<uint8_t> out(mem, mem + mem_size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

// A failed encode returns size 0 and so an empty vector, which write_samples reports as a failure.
std::vector<uint8_t> encode_webp_lossless(const Pixels& rgba, uint32_t w, uint32_t h) {
    uint8_t* out = nullptr;
    size_t n = WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), int(w * 4), &out);
    std::vector<uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

}  // namespace

int write_samples(const std::string& dir) {
    // An existing folder is accepted, so the command can be repeated.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "qvtool: cannot create %s\n", dir.c_str());
        return 1;
    }
    struct Sample {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Pixels landscape = photo(480, 320);
    const Pixels round = badge(200);
    const Pixels flat = graphic(400, 260);
    // Stored 300 wide and 200 high; orientation 6 asks viewers to turn it 90 degrees clockwise, so
    // it shows as 200 by 300.
    const Pixels portrait = photo(300, 200);
    const Sample samples[] = {
        {"gradient-photo.png", encode_png(landscape.data(), 480, 320)},
        {"alpha-badge.png", encode_png(round.data(), 200, 200)},
        {"flat-graphic.png", encode_png(flat.data(), 400, 260)},
        {"portrait-exif6.jpg", encode_jpeg(portrait, 300, 200, 6)},
        {"photo.jpg", encode_jpeg(landscape, 480, 320, 1)},
        {"lossless-badge.webp", encode_webp_lossless(round, 200, 200)},
    };
    // All samples are already encoded here. The first empty or unwritable one ends the run, and
    // samples written before it stay in place.
    for (const Sample& s : samples) {
        std::string path = dir + "/" + s.name;
        if (s.bytes.empty() || !write_file_atomically(path, s.bytes)) {
            std::fprintf(stderr, "qvtool: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace qvtool
