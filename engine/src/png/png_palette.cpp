// Palette PNGs (see png_palette.h).
#include "png_palette.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "metric.h"
#include "png_writer.h"
#include "quantizer.h"
#include "thread_allowance.h"
#include "trace.h"

namespace {

constexpr int kMaxEntries = 256;
// Black and white are always among the opaque entries.
constexpr int kFixedOpaqueEntries = 2;
// Acceptance limits of a palette image: per-bucket palettes (judged in
// semi-transparent mode) and exact-alpha palettes.
constexpr QVAcceptLimits kBucketLimits = {8, 6.0, 11};
constexpr QVAcceptLimits kExactAlphaLimits = {7, 5.0, 11};
constexpr int kZlibLevel = 9;
// Pixels of one alpha bucket mapped per call (on the stack: 5 bytes a pixel).
constexpr size_t kBucketMapChunk = 4096;
// First room of the exact-alpha scheme's list of semi-transparent indices.
constexpr size_t kFirstSemiCapacity = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

struct QuantizerDeleter {
    void operator()(QVQuantizer* q) const { quantizer_destroy(q); }
};
using QuantizerPtr = std::unique_ptr<QVQuantizer, QuantizerDeleter>;

template <typename T>
Owned<T> allocate(size_t count) {
    return Owned<T>(static_cast<T*>(std::malloc(count == 0 ? 1 : count * sizeof(T))));
}

// The indices of the non-opaque pixels, held apart from the image's index
// buffer while the opaque pixels are mapped into it: every transparent pixel
// shares one entry, and the semi-transparent ones, a few in most images, are
// listed in image order. That costs a byte per semi-transparent pixel where a
// second index buffer for the mapping would cost one per pixel.
struct NonOpaqueIndices {
    uint8_t transparent = 0;  // the entry of every transparent pixel
    Owned<uint8_t> semi;      // one per semi-transparent pixel, in image order
};

// After a mapping into ix: shifts the opaque pixels' indices past the `reserved`
// non-opaque entries and gives the other pixels their entries again. Eight
// pixels at a time where all eight are opaque or all transparent, as in the
// long runs of icons and photographs with alpha: an index plus `reserved` is a
// palette index, below 256, so adding it to eight index bytes as one word never
// carries from one byte into the next.
void put_back_non_opaque(const uint8_t* px, size_t n, int reserved, const NonOpaqueIndices& non_opaque,
                         uint8_t* ix) {
    const uint8_t* semi = non_opaque.semi.get();
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kAlpha = 0xFF000000FF000000u;  // the alpha bytes of two pixels
        constexpr uint64_t kBytes = 0x0101010101010101u;
        const uint64_t shift = kBytes * static_cast<uint8_t>(reserved);
        const uint64_t transparent = kBytes * non_opaque.transparent;
        for (; i + 8 <= n; i += 8) {
            uint64_t w[4];
            std::memcpy(w, px + i * 4, sizeof w);
            if ((w[0] & w[1] & w[2] & w[3] & kAlpha) == kAlpha) {
                uint64_t eight;
                std::memcpy(&eight, ix + i, 8);
                eight += shift;
                std::memcpy(ix + i, &eight, 8);
                continue;
            }
            if (((w[0] | w[1] | w[2] | w[3]) & kAlpha) == 0) {
                std::memcpy(ix + i, &transparent, 8);
                continue;
            }
            for (size_t j = i; j < i + 8; ++j) {
                const uint8_t a = px[j * 4 + 3];
                ix[j] = a == 255 ? static_cast<uint8_t>(ix[j] + reserved)
                        : a == 0 ? non_opaque.transparent
                                 : *semi++;
            }
        }
    }
    for (; i < n; ++i) {
        const uint8_t a = px[i * 4 + 3];
        ix[i] = a == 255 ? static_cast<uint8_t>(ix[i] + reserved) : a == 0 ? non_opaque.transparent : *semi++;
    }
}

// The first pixel after i (an opaque one) whose alpha is not 255, or n. Opaque
// stretches are passed over eight pixels at a time, as in put_back_non_opaque.
// Kept out of line: the caller's loop over the other pixels then compiles as
// tightly as without it (inlined, icons with many transparent pixels paid more).
[[gnu::noinline]] size_t skip_opaque(const uint8_t* px, size_t i, size_t n) {
    ++i;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kAlpha = 0xFF000000FF000000u;  // the alpha bytes of two pixels
        for (; i + 8 <= n; i += 8) {
            uint64_t w[4];
            std::memcpy(w, px + i * 4, sizeof w);
            if ((w[0] & w[1] & w[2] & w[3] & kAlpha) != kAlpha) break;
        }
    }
    while (i < n && px[i * 4 + 3] == 255) ++i;
    return i;
}

// A semi-transparent pixel of a bucket: where it lies, and its place among the
// semi-transparent pixels in image order.
struct SemiPixel {
    uint32_t pixel;
    uint32_t rank;
};

// Alpha buckets: every semi-transparent pixel gets an entry of its bucket's own
// small palette. False when the image does not suit the scheme or memory is short.
bool assign_bucket_entries(const QVImage* image, int bucket_colours, QVPalette* palette,
                           NonOpaqueIndices* out) {
    const size_t w = image->width, h = image->height, n = w * h;
    if (n > UINT32_MAX) return false;  // beyond any image the engine decodes
    const uint8_t* px = image->rgba;
    size_t transparent = 0, semi = 0, opaque = 0;
    size_t per_bucket[QV_ALPHA_BUCKETS] = {};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = px[i * 4 + 3];
        if (a == 0) {
            ++transparent;
        } else if (a == 255) {
            ++opaque;
        } else {
            ++semi;
            ++per_bucket[alpha_bucket(a)];
        }
    }
    const bool few_semi = semi <= opaque / 50;
    const bool small_mixed =
        w <= 256 && h <= 256 && semi <= opaque / 8 && transparent >= n / 8 && opaque >= n / 8;
    if (transparent == 0 || semi == 0 || !(few_semi || small_mixed)) return false;

    // Semi-transparent pixel positions grouped by bucket, in image order.
    size_t start[QV_ALPHA_BUCKETS + 1] = {};
    for (int k = 0; k < QV_ALPHA_BUCKETS; ++k) start[k + 1] = start[k] + per_bucket[k];
    Owned<SemiPixel> positions = allocate<SemiPixel>(semi);
    out->semi = allocate<uint8_t>(semi);
    if (!positions || !out->semi) return false;
    size_t fill[QV_ALPHA_BUCKETS];
    std::memcpy(fill, start, sizeof fill);
    uint32_t rank = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = px[i * 4 + 3];
        if (a != 0 && a != 255) positions.get()[fill[alpha_bucket(a)]++] = {uint32_t(i), rank++};
    }
    out->transparent = 0;  // entry 0 stays zeroed: the transparent pixels

    palette->transparent_count = 1;
    for (int k = 0; k < QV_ALPHA_BUCKETS; ++k) {
        const size_t count = per_bucket[k];
        if (count == 0) continue;
        QuantizerPtr q(quantizer_create());
        if (!q) return false;
        quantizer_disable_transparency(q.get());
        const size_t step = count / QV_BUCKET_SAMPLE_PIXELS + 1;
        for (size_t j = 0; j < count; j += step) {
            const uint8_t* p = px + size_t{positions.get()[start[k] + j].pixel} * 4;
            const uint8_t opaque_colour[4] = {p[0], p[1], p[2], 255};
            quantizer_add(q.get(), opaque_colour, 1);
        }
        const int wanted = count < size_t(bucket_colours) ? int(count) : bucket_colours;
        const int first = palette->transparent_count;
        if (first + wanted > kMaxEntries) return false;
        quantizer_build(q.get(), wanted);
        uint8_t colours[kMaxEntries * 4];
        quantizer_get_palette(q.get(), colours, wanted);
        const int made = wanted < q->colour_count ? wanted : q->colour_count;
        if (made == 0) return false;  // no build: memory ran short
        const uint8_t alpha = alpha_bucket_value(k);
        for (int e = 0; e < made; ++e) {
            std::memcpy(palette->entries[first + e], &colours[e * 4], 3);
            palette->entries[first + e][3] = alpha;
        }
        // The bucket's pixels, made opaque, are mapped a chunk at a time: one
        // mapping call packs the entries once for the whole chunk, where a call
        // per pixel packed and sorted them again for every pixel.
        uint8_t chunk_colours[kBucketMapChunk * 4];
        uint8_t chunk_indices[kBucketMapChunk];
        for (size_t done = 0; done < count; done += kBucketMapChunk) {
            const size_t chunk = count - done < kBucketMapChunk ? count - done : kBucketMapChunk;
            for (size_t j = 0; j < chunk; ++j) {
                const uint8_t* p = px + size_t{positions.get()[start[k] + done + j].pixel} * 4;
                std::memcpy(&chunk_colours[j * 4], p, 3);
                chunk_colours[j * 4 + 3] = 255;
            }
            quantizer_map_nearest(q.get(), chunk, chunk_colours, chunk_indices);
            for (size_t j = 0; j < chunk; ++j)
                out->semi.get()[positions.get()[start[k] + done + j].rank] =
                    static_cast<uint8_t>(first + chunk_indices[j]);
        }
        palette->transparent_count = first + made;
    }
    return true;
}

// Exact-alpha entries: each non-opaque pixel shares the first earlier entry of
// exactly its alpha whose colour is within tolerance, or gets one of its own.
// A transparent pixel is within any tolerance of every entry of alpha 0 (its
// alpha times any difference is 0), so all of them share the first such entry.
bool assign_exact_alpha_entries(const QVImage* image, bool extreme, QVPalette* palette,
                                NonOpaqueIndices* out) {
    const size_t n = size_t{image->width} * image->height;
    const uint8_t* px = image->rgba;
    const int tolerance = extreme ? QV_EXACT_ALPHA_TOLERANCE_EXTREME : QV_EXACT_ALPHA_TOLERANCE;
    static_assert(QV_EXACT_ALPHA_TOLERANCE >= 0 && QV_EXACT_ALPHA_TOLERANCE_EXTREME >= 0,
                  "transparent pixels share one entry");
    // The semi-transparent pixels' list grows as they are met (doubling, never
    // beyond a byte a pixel).
    size_t listed = 0, capacity = 0;
    // Entries of one alpha value, in the order they were made.
    int first_of_alpha[256];
    int next_same_alpha[QV_PALETTE_MAX_EXACT_ALPHA_ENTRIES];
    int last_of_alpha[256];
    for (int a = 0; a < 256; ++a) first_of_alpha[a] = last_of_alpha[a] = -1;
    int entries = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = px + i * 4;
        const uint8_t a = p[3];
        if (a == 255) {
            i = skip_opaque(px, i, n) - 1;  // the loop steps on to the next non-opaque pixel
            continue;
        }
        int found = -1;
        for (int e = first_of_alpha[a]; e >= 0; e = next_same_alpha[e]) {
            const uint8_t* c = palette->entries[e];
            int d = std::abs(int(p[0]) - int(c[0]));
            d = std::max(d, std::abs(int(p[1]) - int(c[1])));
            d = std::max(d, std::abs(int(p[2]) - int(c[2])));
            if (int(a) * d <= tolerance) {
                found = e;
                break;
            }
        }
        if (found < 0) {
            if (entries == QV_PALETTE_MAX_EXACT_ALPHA_ENTRIES) return false;
            found = entries++;
            std::memcpy(palette->entries[found], p, 4);
            next_same_alpha[found] = -1;
            if (last_of_alpha[a] < 0) {
                first_of_alpha[a] = found;
            } else {
                next_same_alpha[last_of_alpha[a]] = found;
            }
            last_of_alpha[a] = found;
        }
        if (a == 0) {
            out->transparent = static_cast<uint8_t>(found);
            continue;
        }
        if (listed == capacity) {
            capacity = std::min(n, capacity != 0 ? capacity * 2 : kFirstSemiCapacity);
            auto* grown = static_cast<uint8_t*>(std::realloc(out->semi.get(), capacity));
            if (grown == nullptr) return false;
            out->semi.release();
            out->semi.reset(grown);
        }
        out->semi.get()[listed++] = static_cast<uint8_t>(found);
    }
    palette->transparent_count = entries;
    return true;
}

// Whether memo holds the opaque palette of a palette PNG with these settings.
bool memo_holds(const QVPaletteMemo* memo, int colours, bool extreme, int bucket_colours, int reserved,
                const uint8_t* face_mask, int portrait_weight) {
    return memo != nullptr && memo->entries > 0 && memo->colours == colours && memo->extreme == extreme &&
           memo->bucket_colours == bucket_colours && memo->reserved == reserved &&
           memo->face_mask == face_mask && memo->portrait_weight == portrait_weight;
}

QVBuffer build_palette_png(const QVImage* image, int colours, bool dither, bool extreme, int bucket_colours,
                           const uint8_t* face_mask, int portrait_weight, QVPaletteMemo* memo,
                           size_t size_cap, bool* over_cap) {
    QVBuffer none = {nullptr, 0};
    *over_cap = false;
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0) return none;
    if (colours > kMaxEntries) colours = kMaxEntries;
    const size_t n = size_t{image->width} * image->height;
    const uint8_t* px = image->rgba;

    Owned<uint8_t> indices = allocate<uint8_t>(n);
    Owned<QVPalette> palette(static_cast<QVPalette*>(std::calloc(1, sizeof(QVPalette))));
    if (!indices || !palette) return none;

    // Bucket palettes need transparent and semi-transparent pixels: an opaque
    // image yields nothing there.
    NonOpaqueIndices non_opaque;
    const bool ok = bucket_colours > 0
                        ? assign_bucket_entries(image, bucket_colours, palette.get(), &non_opaque)
                        : assign_exact_alpha_entries(image, extreme, palette.get(), &non_opaque);
    if (!ok) return none;
    const int reserved = palette->transparent_count;
    if (reserved >= colours) return none;

    // Made once the alpha buckets' quantizers are gone, so that two colour
    // tables are never held at once.
    QuantizerPtr main_q(quantizer_create());
    if (!main_q) return none;
    quantizer_disable_transparency(main_q.get());
    quantizer_set_threads(main_q.get(), engine_thread_allowance());
    if (portrait_weight < 0) portrait_weight = 0;
    const int opaque_entries = colours - reserved;
    uint8_t opaque_palette[kMaxEntries * 4] = {};
    if (memo_holds(memo, colours, extreme, bucket_colours, reserved, face_mask, portrait_weight)) {
        // The same samples would give the same palette: only the mapping differs.
        // The mapping's indices follow from the palette alone, so the quantizer
        // needs no colours of its own.
        std::memcpy(opaque_palette, memo->rgba, size_t(opaque_entries) * 4);
    } else {
        // Opaque samples for the main palette.
        const size_t step = n / QV_OPAQUE_SAMPLE_PIXELS + 1;
        bool fed = false;
        for (size_t i = 0; i < n; i += step) {
            const uint8_t* p = px + i * 4;
            if (p[3] != 255) continue;
            const int times = face_mask != nullptr ? portrait_weight * int(face_mask[i]) / 255 + 1 : 1;
            for (int t = 0; t < times; ++t) quantizer_add(main_q.get(), p, 1);
            fed = true;
        }
        if (!fed) return none;
        if (opaque_entries < 3) return none;
        const int quantized = opaque_entries - kFixedOpaqueEntries;
        const bool same_samples = memo != nullptr && memo->splits.count > 0 &&
                                  memo->splits_face_mask == face_mask &&
                                  memo->splits_portrait_weight == portrait_weight;
        if (same_samples && quantizer_build_replayed(main_q.get(), quantized, &memo->splits)) {
            // The clusters of these samples at this count are known.
        } else if (memo != nullptr && memo->splits.count == 0) {
            quantizer_build_recorded(main_q.get(), quantized, &memo->splits);
            memo->splits_face_mask = face_mask;
            memo->splits_portrait_weight = portrait_weight;
        } else {
            quantizer_build(main_q.get(), quantized);
        }
        if (main_q->colour_count == 0) return none;  // no build: memory ran short
        quantizer_get_palette(main_q.get(), opaque_palette, quantized);
        std::memset(&opaque_palette[quantized * 4], 0, 4);          // black
        std::memset(&opaque_palette[(quantized + 1) * 4], 255, 4);  // white
        for (int e = 0; e < opaque_entries; ++e) opaque_palette[e * 4 + 3] = 255;
        if (memo != nullptr) {
            memo->entries = opaque_entries;
            memo->colours = colours;
            memo->bucket_colours = bucket_colours;
            memo->reserved = reserved;
            memo->portrait_weight = portrait_weight;
            memo->extreme = extreme;
            memo->face_mask = face_mask;
            std::memcpy(memo->rgba, opaque_palette, size_t(opaque_entries) * 4);
        }
    }
    quantizer_set_palette(main_q.get(), opaque_palette, opaque_entries);
    // A mapping in bands finds every index from the palette: the samples'
    // colours are not kept beside its caches.
    if (quantizer_maps_in_bands(main_q.get(), n)) quantizer_forget_colours(main_q.get());
    // The mapping writes every pixel's index. Without non-opaque entries every
    // pixel is opaque and takes it as it is; otherwise the opaque pixels take it
    // shifted past those entries, and the others their own entries again.
    uint8_t* ix = indices.get();
    if (dither) {
        quantizer_map_ordered(main_q.get(), image->width, image->height, px, ix);
    } else {
        quantizer_map_nearest(main_q.get(), n, px, ix);
    }
    main_q.reset();
    if (reserved > 0) put_back_non_opaque(px, n, reserved, non_opaque, ix);
    non_opaque.semi.reset();
    std::memcpy(palette->entries[reserved], opaque_palette, size_t(opaque_entries) * 4);
    palette->count = colours;
    palette->indices = indices.get();
    palette->small_window = 0;

    if (!extreme) {
        // Judged from the indices and entries: the candidate's pixels are not built.
        const bool semi_mode = bucket_colours > 0;
        const QVAcceptLimits* limits = semi_mode ? &kBucketLimits : &kExactAlphaLimits;
        if (!accept_palette_with_limits(image, indices.get(), palette->entries, semi_mode, limits))
            return none;
    }
    return write_png_within_cap(image, false, 1, palette.get(), nullptr, size_cap, false, kZlibLevel,
                                over_cap);
}

}  // namespace

extern "C" {

int alpha_bucket(uint8_t alpha) {
    return (alpha + 8) >> 4;
}

uint8_t alpha_bucket_value(int bucket) {
    if (bucket <= 0) return 1;
    if (bucket >= QV_ALPHA_BUCKETS - 1) return 254;
    return static_cast<uint8_t>(16 * bucket);
}

QVBuffer encode_png_palette(const QVImage* image, int colours, bool dither, bool extreme, int bucket_colours,
                            const uint8_t* face_mask, int portrait_weight) {
    return encode_png_palette_memo(image, colours, dither, extreme, bucket_colours, face_mask,
                                   portrait_weight, nullptr);
}

QVBuffer encode_png_palette_memo(const QVImage* image, int colours, bool dither, bool extreme,
                                 int bucket_colours, const uint8_t* face_mask, int portrait_weight,
                                 QVPaletteMemo* memo) {
    return encode_png_palette_capped(image, colours, dither, extreme, bucket_colours, face_mask,
                                     portrait_weight, memo, QV_PNG_NO_CAP, nullptr);
}

QVBuffer encode_png_palette_capped(const QVImage* image, int colours, bool dither, bool extreme,
                                   int bucket_colours, const uint8_t* face_mask, int portrait_weight,
                                   QVPaletteMemo* memo, size_t size_cap, bool* over_cap) {
    bool passed = false;
    QVBuffer out = build_palette_png(image, colours, dither, extreme, bucket_colours, face_mask,
                                     portrait_weight, memo, size_cap, &passed);
    if (over_cap != nullptr) *over_cap = passed;
#ifdef QV_TRACE
    char name[48];
    std::snprintf(name, sizeof name, "palette%s%s/b%d", dither ? "+dither" : "", extreme ? "+extreme" : "",
                  bucket_colours);
    QV_TRACE_CANDIDATE(name, colours, 100, out.size);
#endif
    return out;
}

}  // extern "C"
