// JPEG through libjpeg-turbo: gray, RGB and CMYK/YCCK (Adobe files store CMYK
// inverted), the EXIF orientation from APP1 and the ICC profile from APP2. A file
// whose entropy-coded data ends before its last scan line is damaged, not an
// image with a gray remainder.
//
// libjpeg reports errors by a longjmp out of the failing call. Every function that
// sets the jump point (jpeg_*_guarded) is plain C in spirit: it holds no object with
// a destructor, and all it touches lives in the JpegState that the caller owns.
#include <setjmp.h>
#include <stdio.h>
#include <jpeglib.h>
#include <jerror.h>

#include <cstdlib>
#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    // The entropy-coded data ran out before the scan was complete (a file cut
    // short, or a marker in the middle of the data): libjpeg would fill the
    // rest of the image with gray.
    bool data_ended;
};

struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created;
    JOCTET* icc;  // from jpeg_read_icc_profile (malloc), or null
    unsigned int icc_size;
};

void on_jpeg_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(err->jump, 1);
}
void on_jpeg_message(j_common_ptr) {}
void on_jpeg_emit(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_HIT_MARKER) err->data_ended = true;
    cinfo->err->num_warnings++;
}

// Creates the decompressor over the bytes and reads the header with the APP1 and
// APP2 markers kept. False on any libjpeg error.
bool jpeg_begin_guarded(JpegState* st, const uint8_t* data, size_t size) {
    std::memset(st, 0, sizeof *st);
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = on_jpeg_error;
    st->err.pub.output_message = on_jpeg_message;
    st->err.pub.emit_message = on_jpeg_emit;
    if (setjmp(st->err.jump)) return false;
    jpeg_create_decompress(&st->cinfo);
    st->created = true;
    jpeg_mem_src(&st->cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&st->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&st->cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&st->cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (!jpeg_read_icc_profile(&st->cinfo, &st->icc, &st->icc_size)) {
        st->icc = nullptr;
        st->icc_size = 0;
    }
    return true;
}

// Decodes every row into dest (width*4 bytes a row): RGBA for gray and colour files,
// C, M, Y, K for CMYK and YCCK files. False on any libjpeg error.
bool jpeg_decode_guarded(JpegState* st, uint8_t* dest, bool cmyk) {
    if (setjmp(st->err.jump)) return false;
    st->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&st->cinfo);
    const size_t stride = static_cast<size_t>(st->cinfo.output_width) * 4;
    while (st->cinfo.output_scanline < st->cinfo.output_height) {
        JSAMPROW row = dest + static_cast<size_t>(st->cinfo.output_scanline) * stride;
        if (jpeg_read_scanlines(&st->cinfo, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&st->cinfo);
    return !st->err.data_ended;
}

// Decodes every row at an eighth of the size, in the file's own colour space,
// into one scratch row, only to learn whether the data holds the whole image.
// False on any libjpeg error and when the data ends early.
bool jpeg_check_guarded(JpegState* st, uint8_t* row) {
    if (setjmp(st->err.jump)) return false;
    st->cinfo.scale_num = 1;
    st->cinfo.scale_denom = 8;
    jpeg_start_decompress(&st->cinfo);
    while (st->cinfo.output_scanline < st->cinfo.output_height) {
        JSAMPROW line = row;
        if (jpeg_read_scanlines(&st->cinfo, &line, 1) != 1) return false;
    }
    jpeg_finish_decompress(&st->cinfo);
    return !st->err.data_ended;
}

// Owns a JpegState's resources; the state itself stays plain data.
class JpegSession {
  public:
    JpegSession() { std::memset(&st, 0, sizeof st); }
    ~JpegSession() {
        if (st.created) jpeg_destroy_decompress(&st.cinfo);
        std::free(st.icc);
    }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
    JpegState st;
};

class JpegSource final : public ImageSource {
  public:
    explicit JpegSource(std::vector<uint8_t> bytes) : ImageSource(ImageType::JPEG, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        scan();
        return valid_ ? 1 : 0;
    }

    bool read_properties(size_t, ImageProperties& out) override {
        scan();
        out = props_;
        return valid_;
    }

    bool read_complete(size_t) override {
        JpegSession s;
        if (!jpeg_begin_guarded(&s.st, bytes().data(), bytes().size())) return false;
        // An eighth of a row of up to four components, with room to spare.
        std::vector<uint8_t> row((size_t(s.st.cinfo.image_width) / 8 + 16) * 4);
        return jpeg_check_guarded(&s.st, row.data());
    }

    DecodeResult read_pixels(size_t, bool (*fits)(int64_t, int64_t), RawPixels& out) override {
        JpegSession s;
        if (!jpeg_begin_guarded(&s.st, bytes().data(), bytes().size())) return DecodeResult::Failed;
        const uint32_t w = s.st.cinfo.image_width, h = s.st.cinfo.image_height;
        if (fits != nullptr && !fits(w, h)) return DecodeResult::TooLarge;
        const J_COLOR_SPACE space = s.st.cinfo.jpeg_color_space;
        const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
        DecodedPixels px;
        if (!allocate_pixels(px, w, h)) return DecodeResult::Failed;
        if (!jpeg_decode_guarded(&s.st, px.rgba.get(), cmyk)) return DecodeResult::Failed;
        if (s.st.cinfo.output_width != w || s.st.cinfo.output_height != h) return DecodeResult::Failed;

        const uint8_t* icc = s.st.icc;
        const size_t icc_size = s.st.icc_size;
        if (cmyk) {
            ColourConverter cc(icc, icc_size,
                               s.st.cinfo.saw_Adobe_marker ? ColourConverter::Input::CMYKInverted
                                                           : ColourConverter::Input::CMYK);
            std::vector<uint8_t> row(size_t(w) * 4);
            for (uint32_t y = 0; y < h; ++y) {
                uint8_t* line = px.rgba.get() + size_t(y) * w * 4;
                std::memcpy(row.data(), line, row.size());
                cc.convert_cmyk(row.data(), line, w);
            }
        } else if (icc != nullptr) {
            convert_to_srgb(
                icc, icc_size,
                space == JCS_GRAYSCALE ? ColourConverter::Input::Gray : ColourConverter::Input::RGBA, px);
        }
        out.pixels = std::move(px);
        return DecodeResult::Ok;
    }

  private:
    void scan() {
        if (scanned_) return;
        scanned_ = true;
        JpegSession s;
        if (!jpeg_begin_guarded(&s.st, bytes().data(), bytes().size())) return;
        props_.width = s.st.cinfo.image_width;
        props_.height = s.st.cinfo.image_height;
        for (jpeg_saved_marker_ptr m = s.st.cinfo.marker_list; m != nullptr; m = m->next) {
            if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
                std::memcmp(m->data, "Exif\0\0", 6) == 0) {
                props_.orientation = exif_orientation(m->data, m->data_length);
                break;
            }
        }
        valid_ = props_.width > 0 && props_.height > 0;
    }

    bool scanned_ = false;
    bool valid_ = false;
    ImageProperties props_;
};

}  // namespace

std::unique_ptr<ImageSource> make_jpeg_source(std::vector<uint8_t> bytes) {
    return std::make_unique<JpegSource>(std::move(bytes));
}

}  // namespace qv
