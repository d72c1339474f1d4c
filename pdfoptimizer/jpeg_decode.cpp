// libjpeg reports fatal errors through longjmp. The frame that calls setjmp
// holds only the decompressor and plain pointers; the output vector is sized
// before setjmp and only written through a raw pointer afterwards, so nothing
// with a destructor is skipped.
#include "jpeg_decode.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

namespace pdfopt {
namespace {

struct ErrorJump {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void failJump(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}
void stayQuiet(j_common_ptr) {}

// Decodes into `out` (width * height * components bytes); false on any mismatch or error.
bool decodeInto(const std::vector<uint8_t>& jpeg, size_t width, size_t height, int components, uint8_t* out) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = failJump;
    err.mgr.output_message = stayQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width != width ||
        cinfo.image_height != height || cinfo.num_components != components || cinfo.data_precision != 8) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != components || cinfo.output_width != width ||
        cinfo.output_height != height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const size_t rowBytes = width * static_cast<size_t>(components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> decodeJpeg(const std::vector<uint8_t>& jpeg, size_t width, size_t height,
                                               int components) {
    if (jpeg.empty() || width == 0 || height == 0 || (components != 1 && components != 3))
        return std::nullopt;
    std::vector<uint8_t> samples;
    try {
        samples.resize(width * height * static_cast<size_t>(components));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!decodeInto(jpeg, width, height, components, samples.data())) return std::nullopt;
    return samples;
}

}  // namespace pdfopt
