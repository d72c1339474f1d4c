// Image chores of the reference benchmark (scripts/bench, bench/run_bench.py),
// done through the engine's own image source so that every output format is
// read the same way:
//
//   bench_image flatten IN OUT.png [W H]
//                                    decode IN, composite it onto white, write an RGB PNG
//                                    (what the perceptual metric compares); with W and H, an
//                                    image of another size (a scaled-down output) is first
//                                    scaled bilinearly to W x H, as a viewer would show it
//   bench_image ppm IN OUT.ppm       the same as a binary PPM (the input of cjpeg)
//   bench_image rgba IN OUT.png      decode IN and write it as an RGBA PNG as it is
//   bench_image same A B             exit 0 when A and B decode to the same pixels, 1 when not
//
// Exit status 2 on any error, with a line on standard error.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_internal.h"
#include "image_source.h"

namespace {

bool fits(int64_t w, int64_t h) { return image_fits_limits(w, h); }

bool decode(const char* path, qv::DecodedPixels& out) {
    auto source = qv::ImageSource::open_file(path);
    if (!source || source->count() == 0) return false;
    qv::DecodeOptions options;
    options.apply_orientation = true;
    options.fits = fits;
    return source->decode(0, options, out) == qv::DecodeResult::Ok;
}

void flatten(qv::DecodedPixels& px) {
    QVImage image = {px.rgba.get(), px.width, px.height};
    QVImage flat = flatten_on_white(&image);
    if (flat.rgba == nullptr) return;
    std::memcpy(px.rgba.get(), flat.rgba, size_t(px.width) * px.height * 4);
    qv_free(flat.rgba);
}

bool write_png(const char* path, const qv::DecodedPixels& px, bool rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = px.width;
    image.height = px.height;
    image.format = PNG_FORMAT_RGBA;
    if (!rgb) return png_image_write_to_file(&image, path, 0, px.rgba.get(), 0, nullptr) != 0;
    // RGB: drop the (all 255) alpha bytes.
    std::string rows(size_t(px.width) * px.height * 3, '\0');
    const uint8_t* s = px.rgba.get();
    for (size_t i = 0, n = size_t(px.width) * px.height; i < n; ++i) std::memcpy(&rows[i * 3], s + i * 4, 3);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path, 0, rows.data(), 0, nullptr) != 0;
}

bool write_ppm(const char* path, const qv::DecodedPixels& px) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%u %u\n255\n", px.width, px.height);
    const uint8_t* s = px.rgba.get();
    bool ok = true;
    for (size_t i = 0, n = size_t(px.width) * px.height; i < n && ok; ++i) ok = std::fwrite(s + i * 4, 1, 3, f) == 3;
    return std::fclose(f) == 0 && ok;
}

// Bilinear scaling of opaque RGBA to w x h (pixel centres aligned).
bool scale_to(qv::DecodedPixels& px, uint32_t w, uint32_t h) {
    if (w == px.width && h == px.height) return true;
    qv::PixelBuffer out(static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4)));
    if (!out) return false;
    const uint8_t* s = px.rgba.get();
    for (uint32_t y = 0; y < h; ++y) {
        double fy = (y + 0.5) * px.height / h - 0.5;
        if (fy < 0) fy = 0;
        const uint32_t y0 = uint32_t(fy) < px.height - 1 ? uint32_t(fy) : px.height - 1;
        const uint32_t y1 = y0 + 1 < px.height ? y0 + 1 : y0;
        const double ty = fy - y0;
        for (uint32_t x = 0; x < w; ++x) {
            double fx = (x + 0.5) * px.width / w - 0.5;
            if (fx < 0) fx = 0;
            const uint32_t x0 = uint32_t(fx) < px.width - 1 ? uint32_t(fx) : px.width - 1;
            const uint32_t x1 = x0 + 1 < px.width ? x0 + 1 : x0;
            const double tx = fx - x0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](uint32_t xx, uint32_t yy) { return double(s[(size_t(yy) * px.width + xx) * 4 + c]); };
                const double v = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) +
                                 (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
                out.get()[(size_t(y) * w + x) * 4 + c] = uint8_t(v + 0.5);
            }
        }
    }
    px.rgba = std::move(out);
    px.width = w;
    px.height = h;
    return true;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "bench_image: %s\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[1], "flatten") == 0))
        return fail("usage: bench_image flatten|ppm|rgba|same A B [W H]");
    const std::string mode = argv[1];
    qv::DecodedPixels a;
    if (!decode(argv[2], a)) return fail(std::string("cannot decode ") + argv[2]);
    if (mode == "same") {
        qv::DecodedPixels b;
        if (!decode(argv[3], b)) return fail(std::string("cannot decode ") + argv[3]);
        const bool same = a.width == b.width && a.height == b.height &&
                          std::memcmp(a.rgba.get(), b.rgba.get(), size_t(a.width) * a.height * 4) == 0;
        return same ? 0 : 1;
    }
    bool ok = false;
    if (mode == "flatten") {
        flatten(a);
        if (argc == 6 && !scale_to(a, uint32_t(std::atoi(argv[4])), uint32_t(std::atoi(argv[5]))))
            return fail("cannot scale");
        ok = write_png(argv[3], a, true);
    } else if (mode == "ppm") {
        flatten(a);
        ok = write_ppm(argv[3], a);
    } else if (mode == "rgba") {
        ok = write_png(argv[3], a, false);
    } else {
        return fail("unknown mode " + mode);
    }
    return ok ? 0 : fail(std::string("cannot write ") + argv[3]);
}
