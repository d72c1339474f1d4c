// qv_decode_file on arbitrary file contents: the animation pre-scans (the PNG chunk
// walk of the file, the WebP extended-header check), the type comparison and the
// decode. The first byte picks the expected type; the rest is written to a file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine_internal.h"

namespace {
const char* const kTypes[] = {"public.png", "org.webmproject.webp", "public.jpeg", "public.heic",
                              "public.avif", "public.tiff", "com.compuserve.gif", "com.microsoft.bmp"};

std::string scratch_path() {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv-fuzz-decode-" + std::to_string(getpid());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string path = scratch_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const size_t body = size - 1;
    const bool written = body == 0 || std::fwrite(data + 1, 1, body, f) == body;
    std::fclose(f);
    if (written) {
        QVImage image = {nullptr, 0, 0};
        if (qv_decode_file(path.c_str(), kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])], &image) ==
            QV_DECODE_OK) {
            qv_free(image.rgba);
        }
    }
    std::remove(path.c_str());
    return 0;
}
