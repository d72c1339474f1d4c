// Error recovery shared by the engine's libjpeg callers.
//
// libjpeg ends a fatal error by calling error_exit, which must not return. Ours,
// jpeg_failure, longjmps to the jump buffer stored right after the error manager,
// so the error manager handed to libjpeg must be the first member of a
// JpegErrorJump. The frame that calls setjmp holds only plain C data.
#ifndef QV_JPEG_JUMP_H
#define QV_JPEG_JUMP_H

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorJump {
    struct jpeg_error_mgr mgr;  // first: libjpeg sees only this part
    jmp_buf jump;
};

extern "C" {
/* Fatal-error handler: jumps back to the JpegErrorJump's buffer with value 1. */
void jpeg_failure(j_common_ptr cinfo);
/* Message output that drops every warning and trace message. */
void jpeg_silent_output(j_common_ptr cinfo);
}

#endif
