// The JPEG row writer: RGBA or gray rows to a progressive JPEG in memory.
//
// This file is a library target of its own (qv_jpeg_rows) because the PDF
// optimizer links it and nothing else of the engine.
//
// libjpeg reports fatal errors through longjmp. The frame that calls setjmp holds
// only plain C data, so no destructor is ever skipped. The output buffer is our
// own: libjpeg's memory destination frees and reallocates behind the caller's
// pointer, so we give it a destination manager that grows a buffer we own and
// release exactly once on every path.
#include <cstdlib>
#include <cstring>

#include "engine_internal.h"
#include "jpeg_jump.h"

namespace {

struct OwnedDest {
    struct jpeg_destination_mgr pub;
    uint8_t* data;
    size_t capacity;
    size_t size;  // bytes finished so far (set in term)
    bool failed;
};

constexpr size_t kInitialJpegCapacity = 64 * 1024;

void dest_init(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<OwnedDest*>(cinfo->dest);
    d->pub.next_output_byte = d->data;
    d->pub.free_in_buffer = d->capacity;
}

boolean dest_empty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<OwnedDest*>(cinfo->dest);
    size_t used = d->capacity;  // the whole buffer is full when this is called
    size_t grown = d->capacity * 2;
    auto* bigger = static_cast<uint8_t*>(std::realloc(d->data, grown));
    if (bigger == nullptr) {
        d->failed = true;
        cinfo->err->msg_code = 0;
        longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1);
    }
    d->data = bigger;
    d->capacity = grown;
    d->pub.next_output_byte = d->data + used;
    d->pub.free_in_buffer = grown - used;
    return TRUE;
}

void dest_term(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<OwnedDest*>(cinfo->dest);
    d->size = d->capacity - d->pub.free_in_buffer;
}

struct CompressRecord {
    struct jpeg_compress_struct cinfo;
    JpegErrorJump err;
    OwnedDest dest;
};

}  // namespace

extern "C" void jpeg_failure(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorJump*>(cinfo->err);
    longjmp(err->jump, 1);
}

extern "C" void jpeg_silent_output(j_common_ptr) {}

extern "C" QVBuffer encode_jpeg_rows(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                                     int quality, bool full_chroma, bool gray_input, bool gray_output) {
    QVBuffer empty = {nullptr, 0};
    const size_t bytes_per_pixel = gray_input ? 1 : 4;
    if (pixels == nullptr || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION || quality < 1 || quality > 100 || stride / bytes_per_pixel < width) {
        return empty;
    }
    // volatile: these are read after a longjmp.
    CompressRecord* volatile rec = static_cast<CompressRecord*>(std::calloc(1, sizeof(CompressRecord)));
    if (rec == nullptr) return empty;
    rec->dest.data = static_cast<uint8_t*>(std::malloc(kInitialJpegCapacity));
    if (rec->dest.data == nullptr) {
        std::free(rec);
        return empty;
    }
    rec->dest.capacity = kInitialJpegCapacity;

    rec->cinfo.err = jpeg_std_error(&rec->err.mgr);
    rec->err.mgr.error_exit = jpeg_failure;
    rec->err.mgr.output_message = jpeg_silent_output;
    if (setjmp(rec->err.jump)) {
        jpeg_destroy_compress(&rec->cinfo);
        std::free(rec->dest.data);
        std::free(rec);
        return empty;
    }
    jpeg_CreateCompress(&rec->cinfo, JPEG_LIB_VERSION, sizeof(rec->cinfo));
    rec->dest.pub.init_destination = dest_init;
    rec->dest.pub.empty_output_buffer = dest_empty;
    rec->dest.pub.term_destination = dest_term;
    rec->cinfo.dest = &rec->dest.pub;

    rec->cinfo.image_width = width;
    rec->cinfo.image_height = height;
    if (gray_input) {
        rec->cinfo.input_components = 1;
        rec->cinfo.in_color_space = JCS_GRAYSCALE;
    } else {
        rec->cinfo.input_components = 4;
        rec->cinfo.in_color_space = JCS_EXT_RGBA;
    }
    jpeg_set_defaults(&rec->cinfo);
    if (gray_output) jpeg_set_colorspace(&rec->cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&rec->cinfo, quality, TRUE);
    if (full_chroma && !gray_output) {
        rec->cinfo.comp_info[0].h_samp_factor = 1;
        rec->cinfo.comp_info[0].v_samp_factor = 1;
    }
    rec->cinfo.optimize_coding = TRUE;
    jpeg_simple_progression(&rec->cinfo);
    jpeg_start_compress(&rec->cinfo, TRUE);
    for (uint32_t r = 0; r < height; ++r) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(r) * stride);
        jpeg_write_scanlines(&rec->cinfo, &row, 1);
    }
    jpeg_finish_compress(&rec->cinfo);
    jpeg_destroy_compress(&rec->cinfo);
    QVBuffer out = {rec->dest.data, rec->dest.size};
    std::free(rec);
    if (out.size == 0) {
        std::free(out.data);
        return empty;
    }
    return out;
}

extern "C" QVBuffer qv_encode_jpeg_rows(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                                        int quality, bool gray) {
    return encode_jpeg_rows(pixels, width, height, stride, quality, false, gray, gray);
}
