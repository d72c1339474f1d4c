// The PNG writer (see png_writer.h).
//
// libpng reports fatal errors, and our memory writer reports an exhausted cap,
// through longjmp back to the setjmp in write_png_frame. That frame, and every
// frame libpng may jump over (our callbacks), holds only plain C data: all state
// that must survive the jump lives in the heap-allocated PngWriteJob, which the
// caller releases on either path.
#include "png_writer.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "engine_internal.h"
#include "trace.h"

namespace {

constexpr int kLowestZlibLevel = -1;  // Z_DEFAULT_COMPRESSION
constexpr int kHighestZlibLevel = 9;
// Palettes of fewer entries than this are written with 4-bit indices.
constexpr int kFourBitPaletteLimit = 17;
// zlib settings of tiny palettes (small_window).
constexpr int kSmallWindowBits = 12;
constexpr int kSmallWindowMemLevel = 7;
constexpr int kSmallWindowStrategy = 1;  // Z_FILTERED

// Allocated zeroed, so every pointer starts null and over_cap starts false. The cleanup in
// write_png_within_cap relies on that to tell what was created.
struct PngWriteJob {
    const QVImage* image;
    const QVPalette* palette;
    const uint8_t* face_mask;
    bool has_alpha;
    bool gray;
    int zlib_level;
    uint8_t table[256];
    // Stays null for palette images, whose index rows go to libpng directly.
    uint8_t* row;  // one output row (truecolour and gray images)
    png_structp png;
    png_infop info;
    // libpng keeps a pointer to this member while writing, so the job must stay at one address
    // until the write structure is destroyed.
    QVPngWriter out;
};

// libpng requires that an error handler never returns. The jump lands in write_png_frame, so the
// setjmp there must already have run.
void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

// Fills job->row with one posterized row, mixing in the nearly exact value by mask weight p out of
// 255. Adding 127 before the division rounds to nearest. With step 32, component 101 and p = 128,
// the table gives 96 and the exact value is 100, so (12800 + 12192 + 127) / 255 = 98.
void write_colour_row(const PngWriteJob* job, uint32_t y) {
    const uint32_t width = job->image->width;
    const uint8_t* src = job->image->rgba + static_cast<size_t>(y) * width * 4;
    const uint8_t* mask = job->face_mask != nullptr ? job->face_mask + static_cast<size_t>(y) * width : nullptr;
    uint8_t* dst = job->row;
    for (uint32_t x = 0; x < width; ++x, src += 4) {
        const unsigned p = mask != nullptr ? mask[x] : 0;
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = src[c];
            if (p == 0) {
                *dst++ = job->table[v];
            } else {
                *dst++ = static_cast<uint8_t>((p * face_exact_component(v) + job->table[v] * (255 - p) + 127) / 255);
            }
        }
        // Alpha is copied as it is, neither posterized nor blended.
        if (job->has_alpha) *dst++ = src[3];
    }
}

// Only red is read, so green and blue are lost unless the caller has made sure that the three are
// equal.
void write_gray_row(const PngWriteJob* job, uint32_t y) {
    const uint32_t width = job->image->width;
    const uint8_t* src = job->image->rgba + static_cast<size_t>(y) * width * 4;
    uint8_t* dst = job->row;
    for (uint32_t x = 0; x < width; ++x, src += 4) {
        *dst++ = src[0];
        if (job->has_alpha) *dst++ = src[3];
    }
}

// Runs the whole libpng write. Returns false when libpng or the writer jumped back.
bool write_png_frame(PngWriteJob* job) {
    // Must come before any libpng call that can fail. A jump returns here with a non-zero value,
    // and no local set later is read on that path.
    if (setjmp(png_jmpbuf(job->png))) return false;

    png_structp png = job->png;
    png_infop info = job->info;
    const QVImage* image = job->image;
    const QVPalette* palette = job->palette;

    png_set_write_fn(png, &job->out, png_memory_writer, nullptr);

    int colour_type;
    int bit_depth = 8;
    if (palette != nullptr) {
        colour_type = PNG_COLOR_TYPE_PALETTE;
        // 16 entries still fit 4-bit indices, 17 need 8 bits. Smaller palettes stay at 4 bits too,
        // even with two entries.
        if (palette->count < kFourBitPaletteLimit) bit_depth = 4;
    } else if (job->gray) {
        colour_type = job->has_alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    } else {
        colour_type = job->has_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    }
    png_set_IHDR(png, info, image->width, image->height, bit_depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_compression_level(png, job->zlib_level);
    // Neighbouring palette indices need not be similar colours, so row differences seldom help
    // there. For the other images libpng picks a filter for each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, palette != nullptr ? PNG_FILTER_NONE : PNG_ALL_FILTERS);

    if (palette != nullptr) {
        // Only the exact value 1 selects these settings. They must be in place before the first
        // row, when libpng sets up deflate for the image data.
        if (palette->small_window == 1) {
            png_set_compression_window_bits(png, kSmallWindowBits);
            png_set_compression_mem_level(png, kSmallWindowMemLevel);
            png_set_compression_strategy(png, kSmallWindowStrategy);
        }
        png_color colours[256];
        png_byte alphas[256];
        for (int i = 0; i < palette->count; ++i) {
            colours[i].red = palette->entries[i][0];
            colours[i].green = palette->entries[i][1];
            colours[i].blue = palette->entries[i][2];
            alphas[i] = palette->entries[i][3];
        }
        // libpng copies the colours and alphas, so the local arrays may go out of scope before
        // png_write_info writes the chunks.
        png_set_PLTE(png, info, colours, palette->count);
        // PNG treats entries beyond the tRNS data as opaque, so all entries that are not opaque
        // must come first. With count 10 and transparent_count 3, only the alphas of entries 0 to
        // 2 are written.
        if (palette->transparent_count != 0) {
            png_set_tRNS(png, info, alphas, palette->transparent_count, nullptr);
        }
    }

    png_write_info(png, info);
    // The rows hold one index a byte; packing makes libpng put two of them into each output byte.
    if (palette != nullptr && palette->count < kFourBitPaletteLimit) png_set_packing(png);

    for (uint32_t y = 0; y < image->height; ++y) {
        if (palette != nullptr) {
            png_write_row(png, palette->indices + static_cast<size_t>(y) * image->width);
        } else if (job->gray) {
            write_gray_row(job, y);
            png_write_row(png, job->row);
        } else {
            write_colour_row(job, y);
            png_write_row(png, job->row);
        }
    }
    // The closing chunk also goes through png_memory_writer, so the cap can still be hit here
    // after every row has fitted.
    png_write_end(png, info);
    return true;
}

// Palette index values are not checked, so keeping them below count is up to the caller. A palette
// image still needs non-null rgba although its pixels are not read.
bool arguments_valid(const QVImage* image, const QVPalette* palette, int zlib_level) {
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0) return false;
    if (zlib_level < kLowestZlibLevel || zlib_level > kHighestZlibLevel) return false;
    if (palette != nullptr) {
        if (palette->indices == nullptr || palette->count < 1 || palette->count > 256) return false;
        if (palette->transparent_count < 0 || palette->transparent_count > palette->count) return false;
    }
    return true;
}

[[maybe_unused]] const char* trace_name(const QVPalette* palette, bool gray) {
    if (palette != nullptr) return "png_palette";
    return gray ? "png_gray" : "png_colour";
}

}  // namespace

// With step 32, 47 becomes 32 * (63 / 32) = 32 and 48 becomes 64. 250 would become 256 and is held
// at 255.
extern "C" void build_posterize_table(int step, uint8_t table[256]) {
    const int s = step < 1 ? 1 : step;
    for (int c = 0; c < 256; ++c) {
        const int v = s * ((c + s / 2) / s);
        table[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    // Keeps full white for steps that miss it: step 7 would otherwise turn 255 into 7 * (258 / 7)
    // = 252.
    table[255] = 255;
}

extern "C" uint8_t face_exact_component(uint8_t c) {
    // Without the test for 255, which has the form 4k+3, adding 1 would wrap it to 0.
    if (c == 255 || (c & 1) == 0) return c;
    // Odd: 4k+1 goes down to 4k, 4k+3 up to 4k+4.
    return static_cast<uint8_t>((c & 3) == 1 ? c - 1 : c + 1);
}

// With cap 50000, an empty buffer that needs 20000 bytes grows 8192, 16384, 32768. If it then
// needs 40000, it takes 50000, because 32768 is above half the cap. Comparing with cap / 2 also
// keeps the doubling from overflowing when there is no cap.
extern "C" size_t png_writer_grow_capacity(size_t capacity, size_t needed, size_t cap) {
    size_t grown = capacity != 0 ? capacity : QV_PNG_FIRST_CAPACITY;
    if (grown > cap) grown = cap;
    while (grown < needed) {
        if (grown > cap / 2) {
            grown = cap;
            break;
        }
        grown *= 2;
    }
    return grown;
}

extern "C" void png_memory_writer(struct png_struct_def* png, uint8_t* bytes, size_t length) {
    auto* out = static_cast<QVPngWriter*>(png_get_io_ptr(png));
    if (length == 0) return;
    // size never exceeds cap, so the subtraction cannot wrap, whereas size + length could. The
    // flag is set before the jump because control does not come back.
    if (out->cap - out->size < length) {
        out->over_cap = true;
        png_longjmp(png, 1);
    }
    const size_t needed = out->size + length;  // cannot overflow: at most cap
    if (needed > out->capacity) {
        const size_t grown = png_writer_grow_capacity(out->capacity, needed, out->cap);
        auto* bigger = static_cast<uint8_t*>(std::realloc(out->data, grown));
        // png_error does not return. The old block is still held by out->data after a failed
        // realloc and is freed by write_png_within_cap; over_cap stays false.
        if (bigger == nullptr) png_error(png, "Could not allocate PNG output");
        out->data = bigger;
        out->capacity = grown;
    }
    std::memcpy(out->data + out->size, bytes, length);
    out->size = needed;
}

extern "C" QVBuffer write_png(const QVImage* image, bool has_alpha, int posterize_step, const QVPalette* palette,
                              const uint8_t* face_mask, size_t size_cap, bool gray, int zlib_level) {
    return write_png_within_cap(image, has_alpha, posterize_step, palette, face_mask, size_cap, gray,
                                zlib_level, nullptr);
}

extern "C" QVBuffer write_png_within_cap(const QVImage* image, bool has_alpha, int posterize_step,
                                         const QVPalette* palette, const uint8_t* face_mask, size_t size_cap,
                                         bool gray, int zlib_level, bool* over_cap) {
    QVBuffer result = {nullptr, 0};
    if (over_cap != nullptr) *over_cap = false;
    // Tested before the arguments, so a tiny cap reports over_cap even when the image is invalid.
    if (size_cap <= QV_PNG_SMALLEST_CAP) {
        if (over_cap != nullptr) *over_cap = true;
        return result;
    }
    if (!arguments_valid(image, palette, zlib_level)) return result;

    auto* job = static_cast<PngWriteJob*>(std::calloc(1, sizeof(PngWriteJob)));
    if (job == nullptr) return result;
    job->image = image;
    job->palette = palette;
    job->face_mask = gray ? nullptr : face_mask;
    job->has_alpha = palette == nullptr && has_alpha;
    job->gray = palette == nullptr && gray;
    job->zlib_level = zlib_level;
    job->out.cap = size_cap;
    // Gray rows bypass the table, so gray gets the identity whatever step was passed.
    build_posterize_table(gray ? 1 : posterize_step, job->table);

    if (palette == nullptr) {
        const size_t channels = (job->gray ? 1 : 3) + (job->has_alpha ? 1 : 0);
        job->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(image->width) * channels));
    }
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
    if (job->png != nullptr) job->info = png_create_info_struct(job->png);

    bool ok = false;
    // A failed allocation above only skips the write; the cleanup below handles each partly built
    // state.
    if ((palette != nullptr || job->row != nullptr) && job->png != nullptr && job->info != nullptr) {
        ok = write_png_frame(job);
    }

    if (job->png != nullptr) png_destroy_write_struct(&job->png, job->info != nullptr ? &job->info : nullptr);
    std::free(job->row);
    if (ok && job->out.size > 0) {
        // The buffer passes to the caller here. It is not trimmed, so the allocation may be larger
        // than size.
        result.data = job->out.data;
        result.size = job->out.size;
    } else {
        std::free(job->out.data);
        if (over_cap != nullptr) *over_cap = job->out.over_cap;
    }
    std::free(job);
    QV_TRACE_CANDIDATE(trace_name(palette, gray), palette != nullptr ? palette->count : (gray ? 1 : posterize_step), 0,
                       result.size);
    return result;
}

// A gray attempt that yields nothing is repeated in colour, so an empty result means that the
// colour write failed as well.
extern "C" QVBuffer encode_png_auto(const QVImage* image) {
    const bool alpha = image_has_alpha(image);
    if (!image_is_gray(image)) return write_png(image, alpha, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9);
    QVBuffer gray = write_png(image, alpha, 1, nullptr, nullptr, QV_PNG_NO_CAP, true, 9);
    if (gray.size > 0) return gray;
    return write_png(image, alpha, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9);
}

// Unlike encode_png_auto, a failed gray write is not retried in colour.
extern "C" QVBuffer encode_png_fast(const QVImage* image) {
    return write_png(image, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, image_is_gray(image), 3);
}
