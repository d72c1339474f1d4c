/*
 * The one-line release index "stable-linux.txt":
 *
 *   linux=1.3.20 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11
 *
 * read with the scanning format
 *   "linux=%23[0-9.] windows=%23[0-9.] engine=%11[0-9] engine_tag=engine-V%70[0-9.] %n"
 * (every blank matches any run of white space, none included; the text starts
 * with "linux=" at its first character; only white space may follow the tag),
 * then checked: both versions are exactly three parts of 1 to 6 digits without
 * leading zeros; the revision has no leading zero and fits a UInt32.
 */
#ifndef QV_MIRROR_INDEX_PARSER_H
#define QV_MIRROR_INDEX_PARSER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVMirrorIndexRecord {
    char linux_version[24];   /* zero-terminated, at most 23 characters */
    char windows_version[24]; /* zero-terminated, at most 23 characters; checked, not used */
    char engine_tag[80];      /* text after "engine-V", zero-terminated, at most 70 characters */
    uint32_t engine_revision; /* at least 1 */
} QVMirrorIndexRecord;

/* 1 with *out filled, or 0 with *out untouched. text must be zero-terminated. */
int qv_parse_mirror_index(const char* text, QVMirrorIndexRecord* out);

#ifdef __cplusplus
}
#endif

#endif
