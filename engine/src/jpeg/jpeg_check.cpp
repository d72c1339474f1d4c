// The acceptance check of a JPEG candidate: decode it back to RGBA and compare it
// with the image it was made from.
//
// Library errors (a corrupt or truncated candidate) end in jpeg_failure's longjmp
// back into accept_jpeg_candidate; warnings are dropped, so a rejected candidate
// never writes to the console. Everything that must survive the jump lives in the
// heap record, reached through a volatile pointer.
#include <cstdlib>

#include "engine_internal.h"
#include "jpeg_jump.h"
#include "metric.h"

namespace {

struct DecompressRecord {
    struct jpeg_decompress_struct cinfo;
    JpegErrorJump err;
    uint8_t* rows;  // width * height * 4 decoded bytes
};

// Compares the decoded rows (when there are any) with the image, then frees the
// record. Kept out of the function that holds the jump buffer, so that no local
// of that frame is live past the decode.
[[gnu::noinline]] bool judge_and_release(const QVImage* image, DecompressRecord* rec, bool decoded, int level) {
    bool accepted = false;
    if (decoded) {
        QVImage candidate = {rec->rows, image->width, image->height};
        accepted = accept_candidate(image, &candidate, normalize_quality(level));
    }
    std::free(rec->rows);
    std::free(rec);
    return accepted;
}

}  // namespace

extern "C" bool accept_jpeg_candidate(const QVImage* image, const uint8_t* jpeg, size_t size, int level) {
    if (image == nullptr || image->rgba == nullptr || jpeg == nullptr || size == 0) return false;
    DecompressRecord* volatile rec = static_cast<DecompressRecord*>(std::calloc(1, sizeof(DecompressRecord)));
    if (rec == nullptr) return false;
    rec->cinfo.err = jpeg_std_error(&rec->err.mgr);
    rec->err.mgr.error_exit = jpeg_failure;
    rec->err.mgr.output_message = jpeg_silent_output;
    if (setjmp(rec->err.jump)) {
        jpeg_destroy_decompress(&rec->cinfo);
        std::free(rec->rows);
        std::free(rec);
        return false;
    }
    jpeg_CreateDecompress(&rec->cinfo, JPEG_LIB_VERSION, sizeof(rec->cinfo));
    jpeg_mem_src(&rec->cinfo, jpeg, static_cast<unsigned long>(size));
    bool decoded = false;
    if (jpeg_read_header(&rec->cinfo, TRUE) == JPEG_HEADER_OK && rec->cinfo.image_width == image->width &&
        rec->cinfo.image_height == image->height) {
        rec->cinfo.out_color_space = JCS_EXT_RGBA;
        const size_t row_bytes = static_cast<size_t>(image->width) * 4;
        rec->rows = static_cast<uint8_t*>(std::malloc(row_bytes * image->height));
        if (rec->rows != nullptr) {
            jpeg_start_decompress(&rec->cinfo);
            decoded = rec->cinfo.output_components == 4;
            while (decoded && rec->cinfo.output_scanline < rec->cinfo.output_height) {
                JSAMPROW row = rec->rows + static_cast<size_t>(rec->cinfo.output_scanline) * row_bytes;
                decoded = jpeg_read_scanlines(&rec->cinfo, &row, 1) == 1;
            }
            if (decoded) jpeg_finish_decompress(&rec->cinfo);
        }
    }
    jpeg_destroy_decompress(&rec->cinfo);
    return judge_and_release(image, rec, decoded, level);
}
