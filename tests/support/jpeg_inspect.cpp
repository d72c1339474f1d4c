/*
 * Decodes a JPEG held in memory into header facts and RGBA pixels, and separately redirects file
 * descriptor 2 into a temporary file. Decoding errors leave libjpeg through longjmp instead of its
 * default process exit, so refused data comes back as a result with ok false. The two capture
 * functions share one saved descriptor, so captures cannot nest, and the end needs the path that
 * the begin returned.
 */
#include "jpeg_inspect.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>

namespace qvtest {

namespace {

// mgr must stay the first member: libjpeg passes a pointer to it, and fail casts that pointer back
// to the whole Jump to reach buf.
struct Jump {
    jpeg_error_mgr mgr;
    jmp_buf buf;
};

void fail(j_common_ptr c) {
    longjmp(reinterpret_cast<Jump*>(c->err)->buf, 1);
}
void quiet(j_common_ptr) {}

// State kept between the begin and end of one stderr capture.
int g_saved_fd = -1;

}  // namespace

JpegFacts inspect_jpeg(const uint8_t* data, size_t size) {
    JpegFacts facts;
    if (data == nullptr || size == 0) return facts;
    jpeg_decompress_struct cinfo;
    Jump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = fail;
    err.mgr.output_message = quiet;
    // Reading the pointer through a volatile variable keeps its value dependable after longjmp.
    JpegFacts* volatile out = &facts;
    if (setjmp(err.buf)) {
        jpeg_destroy_decompress(&cinfo);
        // Header facts read before the failure stay in the result; only the pixels are dropped.
        out->ok = false;
        out->rgba.clear();
        return *out;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    out->width = cinfo.image_width;
    out->height = cinfo.image_height;
    out->components = cinfo.num_components;
    out->progressive = cinfo.progressive_mode != 0;
    out->h_samp = cinfo.comp_info[0].h_samp_factor;
    out->v_samp = cinfo.comp_info[0].v_samp_factor;
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    out->rgba.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->rgba.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out->ok = true;
    return *out;
}

std::string begin_stderr_capture() {
    char path[] = "/tmp/qvtest-stderr-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Text buffered before the capture must reach the old target first, or it would land in the
    // file.
    std::fflush(stderr);
    g_saved_fd = dup(2);
    dup2(fd, 2);
    close(fd);
    return path;
}

std::string end_stderr_capture(const std::string& token) {
    std::fflush(stderr);
    dup2(g_saved_fd, 2);
    close(g_saved_fd);
    g_saved_fd = -1;
    std::string text;
    if (FILE* f = std::fopen(token.c_str(), "rb")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    std::remove(token.c_str());
    return text;
}

}  // namespace qvtest
