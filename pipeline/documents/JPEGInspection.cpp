/*
 * Decides whether bytes are a JPEG that libjpeg reads to its last row without an error or warning,
 * and reports size and colour facts from its header. inspectJPEG checks the arguments and the
 * first two bytes, then readWhole decodes into one reused row buffer and throws the pixels away.
 * The two callbacks share an ErrorManager with readWhole: one jumps back out of libjpeg, the other
 * counts warnings.
 */
#include "JPEGInspection.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace quorvane {

namespace {

// base must stay the first member: libjpeg holds a pointer to the jpeg_error_mgr alone, and the
// callbacks cast it back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    int warnings;
};

extern "C" void onError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    // libjpeg requires error_exit not to return, and its default handler ends the process; the
    // jump lands in readWhole's setjmp instead.
    longjmp(manager->jump, 1);
}

extern "C" void onMessage(j_common_ptr cinfo, int level) {
    // Level -1 is a warning: corrupt or truncated data that libjpeg papers over.
    if (level < 0) reinterpret_cast<ErrorManager*>(cinfo->err)->warnings++;
}

// This frame owns no C++ objects with destructors: longjmp may leave it.
bool readWhole(const uint8_t* data, size_t size, JPEGInspection* out) {
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = onError;
    manager.base.emit_message = onMessage;
    manager.warnings = 0;
    // setjmp gives 0 when armed and 1 after onError jumps. Header facts already stored in *out may
    // remain then; inspectJPEG drops them.
    if (setjmp(manager.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out->width = cinfo.image_width;
    out->height = cinfo.image_height;
    out->components = cinfo.num_components;
    out->adobeMarker = cinfo.saw_Adobe_marker != 0;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            out->model = JPEGInspection::Model::gray;
            break;
        case JCS_YCbCr:
            out->model = JPEGInspection::Model::ycbcr;
            break;
        case JCS_RGB:
            out->model = JPEGInspection::Model::rgb;
            break;
        default:
            out->model = JPEGInspection::Model::other;
            break;
    }
    // Decode as stored (no colour conversion): only whether it reads matters.
    cinfo.out_color_space = cinfo.jpeg_color_space;
    // The faster, less exact DCT will do because no pixel is kept.
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&cinfo);
    // The row belongs to libjpeg's pool and goes with jpeg_destroy_decompress.
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
    jpeg_finish_decompress(&cinfo);
    bool clean = manager.warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

}  // namespace

std::optional<JPEGInspection> inspectJPEG(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
    JPEGInspection inspection;
    if (!readWhole(data, size, &inspection)) return std::nullopt;
    return inspection;
}

}  // namespace quorvane
