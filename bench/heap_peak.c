/*
 * heap_peak.c — the peak of a process's live heap, for LD_PRELOAD.
 *
 * Process max RSS counts code pages, the loader's mappings and pages the
 * allocator keeps after a free, so it cannot tell two builds apart by a few
 * hundred KiB. This library wraps the C allocator instead: every block handed
 * out adds its usable size to a live count, every release subtracts it, and the
 * largest live count is printed when the process exits. Large blocks that the
 * allocator maps on its own go through malloc too, so they count; so do the
 * codec libraries (zlib, libpng, libwebp, libjpeg) and operator new, which all
 * allocate through malloc.
 *
 *   LD_PRELOAD=libqv_heap_peak.so QV_HEAP_PEAK_OUT=FILE COMMAND ...
 *
 * appends one line "heap-peak BYTES live-at-exit BYTES blocks COUNT
 * mapped-at-peak BYTES" to FILE (standard error without the variable). The last
 * figure is the part of the peak in blocks the allocator mapped on their own,
 * whose usable size is rounded up to whole pages: two builds whose blocks are
 * the same can differ by up to a page per such block when the allocator (whose
 * threshold for mapping moves as mapped blocks are freed) serves a block from
 * its heap in one and maps it in the other. The wrappers forward to glibc's own
 * entry points, so no symbol lookup is needed before the first allocation.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <errno.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static atomic_llong live_bytes;
static atomic_llong peak_bytes;
static atomic_llong block_count;
/* Of the live bytes, those in blocks the allocator mapped on their own (their
   usable size is rounded up to whole pages), and that share at the peak. */
static atomic_llong mapped_bytes;
static atomic_llong mapped_at_peak;

/* Whether glibc mapped the block on its own: bit 1 of the size word before it. */
static int is_mapped(void* block) {
    return (((const size_t*)block)[-1] & 2) != 0;
}

static void count_in(void* block) {
    if (!block) return;
    const long long size = (long long)malloc_usable_size(block);
    if (is_mapped(block)) atomic_fetch_add_explicit(&mapped_bytes, size, memory_order_relaxed);
    const long long now = atomic_fetch_add_explicit(&live_bytes, size, memory_order_relaxed) + size;
    atomic_fetch_add_explicit(&block_count, 1, memory_order_relaxed);
    long long peak = atomic_load_explicit(&peak_bytes, memory_order_relaxed);
    while (now > peak) {
        if (atomic_compare_exchange_weak_explicit(&peak_bytes, &peak, now, memory_order_relaxed,
                                                  memory_order_relaxed)) {
            /* Read after the peak moved: with several threads allocating at
               once it may be off by their blocks, which is good enough to tell
               where the peak's bytes lie. */
            atomic_store_explicit(&mapped_at_peak, atomic_load_explicit(&mapped_bytes, memory_order_relaxed),
                                  memory_order_relaxed);
            break;
        }
    }
}

static void count_out(void* block) {
    if (!block) return;
    const long long size = (long long)malloc_usable_size(block);
    if (is_mapped(block)) atomic_fetch_sub_explicit(&mapped_bytes, size, memory_order_relaxed);
    atomic_fetch_sub_explicit(&live_bytes, size, memory_order_relaxed);
}

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    count_in(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    count_in(block);
    return block;
}

void* realloc(void* block, size_t size) {
    /* The old block's size must be read before it may move or go away. */
    const long long old_size = block ? (long long)malloc_usable_size(block) : 0;
    const int old_mapped = block ? is_mapped(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (!moved && size != 0) return NULL; /* failed: the old block stays as it was */
    atomic_fetch_sub_explicit(&live_bytes, old_size, memory_order_relaxed);
    if (old_mapped) atomic_fetch_sub_explicit(&mapped_bytes, old_size, memory_order_relaxed);
    count_in(moved);
    return moved;
}

void* reallocarray(void* block, size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(block, total);
}

void free(void* block) {
    count_out(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    count_in(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (!block && size != 0) return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) {
    return memalign((size_t)sysconf(_SC_PAGESIZE), size);
}

void* pvalloc(size_t size) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return memalign(page, (size + page - 1) / page * page);
}

/* Decimal digits of a non-negative number; no allocation, as this runs at exit. */
static size_t put_number(char* at, long long value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t i = 0; i < n; ++i) at[i] = digits[n - 1 - i];
    return n;
}

static size_t put_text(char* at, const char* text) {
    const size_t n = strlen(text);
    memcpy(at, text, n);
    return n;
}

__attribute__((destructor)) static void report_peak(void) {
    char line[128];
    size_t n = 0;
    n += put_text(line + n, "heap-peak ");
    n += put_number(line + n, atomic_load(&peak_bytes));
    n += put_text(line + n, " live-at-exit ");
    const long long live = atomic_load(&live_bytes);
    n += put_number(line + n, live > 0 ? live : 0);
    n += put_text(line + n, " blocks ");
    n += put_number(line + n, atomic_load(&block_count));
    n += put_text(line + n, " mapped-at-peak ");
    n += put_number(line + n, atomic_load(&mapped_at_peak));
    line[n++] = '\n';
    const char* path = getenv("QV_HEAP_PEAK_OUT");
    int fd = 2;
    if (path && *path) fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line, n);
    (void)written;
    if (fd != 2) close(fd);
}
