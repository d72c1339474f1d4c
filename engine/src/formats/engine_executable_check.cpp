// The payload test of engine packages, offered on its own for an executable that
// has already been written out.
#include "engine_internal.h"
#include "qv_engine.h"

extern "C" bool qv_check_engine_executable(const uint8_t* bytes, size_t length, QVPlatform platform) {
    if (bytes == nullptr) return false;
    switch (platform) {
        case QV_PLATFORM_MACOS_UNIVERSAL:
            return check_universal_macos(bytes, length);
        case QV_PLATFORM_WINDOWS_X64:
            return check_windows_x64(bytes, length);
        case QV_PLATFORM_LINUX_X64:
            return check_linux_x64(bytes, length);
        default:
            return false;
    }
}
