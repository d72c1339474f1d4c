// Image limits and the memory budget. The physical memory is read afresh at every
// check so that a long-running process follows the machine it is on; the pure
// *_for helpers take the memory size so tests can pose as other machines.
#include <unistd.h>

#include <cstdlib>

#include "engine_internal.h"

extern "C" uint64_t physical_memory_bytes(void) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

extern "C" bool image_fits_limits_for(int64_t width, int64_t height, uint64_t memory_bytes) {
    if (width < 1 || height < 1) return false;
    if (width > QV_MAX_SIDE || height > QV_MAX_SIDE) return false;
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels > QV_MAX_PIXELS) return false;
    uint64_t memory_limit =
        memory_bytes == 0 ? QV_FALLBACK_PIXEL_LIMIT : memory_bytes / QV_BYTES_PER_PIXEL_LIMIT;
    return pixels <= memory_limit;
}

extern "C" bool image_fits_limits(int64_t width, int64_t height) {
    return image_fits_limits_for(width, height, physical_memory_bytes());
}

extern "C" bool qv_image_fits_limits(int64_t width, int64_t height) {
    return image_fits_limits(width, height);
}

extern "C" uint64_t memory_budget_for(uint64_t memory_bytes) {
    return memory_bytes == 0 ? QV_FALLBACK_MEMORY_BUDGET : memory_bytes / 4;
}

extern "C" uint64_t qv_memory_budget(void) {
    return memory_budget_for(physical_memory_bytes());
}

extern "C" void qv_free(void* p) {
    std::free(p);
}
