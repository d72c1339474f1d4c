/*
 * quantizer.h — the palette quantizer of the palette PNGs.
 *
 * A variance-splitting colour quantizer: a hash table of the distinct colours
 * fed to it with their pixel counts, a palette built by repeatedly splitting
 * the cluster whose best cut along its principal axis removes the most
 * variance, refinement rounds that reassign every colour to its nearest
 * palette entry, and mapping of pixels to palette indices (nearest entry, 2 x 2
 * ordered dither or random dither).
 *
 * Colour space: R,G,B,A bytes become r = R/255, g = G/255 * 1.2, b = B/255 * 0.8,
 * a = A/255, each step in single precision, held as doubles. With transparency
 * on (the default), r, g and b are then multiplied by a (premultiplied colours).
 *
 * Lifecycle: create -> (disable transparency) -> add pixels, any number of
 * times -> build -> get palette -> (set another palette) -> map -> destroy.
 * A build may be repeated with a larger colour count; it continues from the
 * clusters it has.
 *
 * A quantizer belongs to one call on one thread. The split direction used while
 * sorting a cluster lives in a thread-local slot, so quantizers on different
 * threads never see each other's direction. Nothing here uses global state.
 */
#ifndef QV_QUANTIZER_H
#define QV_QUANTIZER_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Buckets of the colour hash table (the hash keeps 16 bits). */
#define QV_QUANT_BUCKETS 65536
/* Largest palette the quantizer builds. */
#define QV_QUANT_MAX_COLOURS 256
/* Images with at least this many pixels are mapped through a pixel cache, which
   remembers the indices of the colours met; smaller ones remember them in the
   colour entries of the fed colours (the fields below), which a mapping through
   the cache leaves as they were. */
#define QV_QUANT_CACHE_MIN_PIXELS 16384
/* Colour entries per arena block (26 KiB: the last block of a quantizer of a few
   thousand colours leaves little of it unused). */
#define QV_QUANT_ARENA_BLOCK 256

/* One distinct colour fed to the quantizer. */
typedef struct QVQuantColor {
    double colour[4];                    /* r, g, b, a in the quantizer's colour space */
    uint8_t rgba[4];                     /* the colour's bytes R, G, B, A */
    int32_t palette_index;               /* index found by nearest mapping; -1 until then */
    double dither_scale[4];              /* per-channel dither amplitude; [0] < 0 = not computed yet */
    int32_t dither_index[4];             /* index chosen for each dither position; -1 until then */
    int32_t count;                       /* pixels of this colour fed so far */
    int32_t cluster;                     /* node it was last put in, a hint for refinement; -1 = none */
    struct QVQuantColor* next_in_bucket; /* link of the hash bucket's chain */
} QVQuantColor;

/* One palette cluster. */
typedef struct QVQuantNode {
    double direction[4]; /* unit principal axis */
    double mean[4];      /* count-weighted mean colour: the palette colour */
    double gain;         /* variance removed by the best split (0 = no split helps) */
    double error;        /* count-weighted sum of squared deviations from the mean */
    int32_t count;       /* pixels in the cluster */
    uint32_t first;      /* its colours: order[first] .. order[first + length - 1] of the quantizer */
    uint32_t length;     /* colours in the cluster */
    uint32_t split;      /* colours in the first part of the best split (length: no second part) */
} QVQuantNode;

/* A block of colour entries; entries are never released one by one. */
typedef struct QVQuantArena {
    struct QVQuantArena* next; /* older block */
    size_t used;               /* entries handed out from this block */
    QVQuantColor entries[QV_QUANT_ARENA_BLOCK];
} QVQuantArena;

/* The whole state: one zeroed allocation. Colour entries come from the arena. */
typedef struct QVQuantizer {
    QVQuantColor* buckets[QV_QUANT_BUCKETS];      /* chains by colour hash */
    uint64_t used_buckets[QV_QUANT_BUCKETS / 64]; /* bit b set = buckets[b] holds a colour */
    QVQuantNode nodes[QV_QUANT_MAX_COLOURS];      /* the palette under construction */
    int32_t colour_count;                         /* nodes in use; 0 before the first build */
    int32_t bits_per_channel;                     /* 8 (channel mask 0xFF) */
    int32_t refined;       /* 1 = node means are final (refined or set), 0 after a build */
    int32_t transparency;  /* 1 = premultiply fed and mapped colours by alpha */
    QVQuantArena* arena;   /* newest block of colour entries, or null */
    size_t arena_entries;  /* entries handed out from all blocks: every fed colour */
    QVQuantColor** order;  /* every colour entry, each cluster's in one run, in the cluster's order */
    size_t order_capacity; /* entries `order` has room for */
    void* sort_scratch;    /* working space of the cluster sort (2 x sort_capacity keys), or null */
    size_t sort_capacity;  /* colours the working space holds */
    int32_t threads;       /* threads a mapping or refinement may use (1 to 3); 1 at creation */
    int32_t indices_kept;  /* 1 = a mapping ran since the palette was last made or set: colour
                              entries may remember indices and amplitudes of that palette */
} QVQuantizer;

/* A new quantizer with transparency on, or null when memory is short. */
QVQuantizer* quantizer_create(void);
/* Colours fed and mapped from now on are not premultiplied. */
void quantizer_disable_transparency(QVQuantizer* q);
/* Lets large mappings (ordered or nearest) and refinement rounds use up to
   `threads` threads (1 to 3). The palette and the indices are the same at any
   count; a mapping split over threads leaves the colour entries' remembered
   indices and dither amplitudes as they were. */
void quantizer_set_threads(QVQuantizer* q, uint32_t threads);
/* Whether a mapping of `pixels` pixels runs in bands over threads, where no
   band reads the colour entries (each finds every index from the palette). */
bool quantizer_maps_in_bands(const QVQuantizer* q, size_t pixels);
/* Releases the fed colours (their entries, the cluster order and working
   space), keeping the palette and leaving the colour table empty: for a
   quantizer that only maps from now on, as a mapping in bands does, which then
   holds no colours beside its caches. The means are made final first (read
   palette). Mappings give the same indices; the quantizer is not to be built
   again. */
void quantizer_forget_colours(QVQuantizer* q);
/* Releases every colour entry and the state; null is allowed. */
void quantizer_destroy(QVQuantizer* q);

/* Adds count RGBA pixels (4 bytes each) to the colour table. When memory runs
   short, the remaining pixels of this call are dropped. */
void quantizer_add(QVQuantizer* q, const uint8_t* rgba, size_t count);

/* Builds a palette of `colours` entries (at most 256) by splitting clusters. */
void quantizer_build(QVQuantizer* q, int colours);

/*
 * The splits of a first build, from which a build of the same colours to a
 * smaller count follows without splitting again. Splitting takes the cluster of
 * largest gain each time, whatever the count asked for, so a build to k colours
 * makes the first k - 1 splits of any larger build; and a build leaves nothing
 * that later steps read except the cluster means (refinement reassigns every
 * colour to its nearest mean in table order, and measures every cluster anew;
 * a cluster left empty keeps its mean). Step 0 is the first cluster, step i
 * the split that made cluster i out of cluster from[i].
 */
typedef struct QVQuantSplits {
    int32_t count;                             /* steps recorded: clusters of the build; 0 = none */
    size_t colours_fed;                        /* distinct colours the build was made from */
    int64_t pixels_fed;                        /* and their pixels */
    int32_t from[QV_QUANT_MAX_COLOURS];        /* cluster split at step i (i >= 1) */
    double from_mean[QV_QUANT_MAX_COLOURS][4]; /* its mean after that split (step 0: cluster 0's) */
    double to_mean[QV_QUANT_MAX_COLOURS][4];   /* the mean of cluster i after that split */
} QVQuantSplits;

/* quantizer_build of a quantizer that has not built yet, recording its splits. */
void quantizer_build_recorded(QVQuantizer* q, int colours, QVQuantSplits* out);
/* Takes the state a first build to `colours` would leave (the means of its
   clusters) from recorded splits, and returns true. The caller feeds the same
   pixels as the recorded build. False, touching nothing, when the quantizer has
   built already, when fewer steps were recorded, or when it holds another
   number of colours or pixels than the recorded build (as when memory ran short
   while feeding one of them). Before its palette is read (which refines it),
   a replayed quantizer holds the means alone: it is not to be built further. */
bool quantizer_build_replayed(QVQuantizer* q, int colours, const QVQuantSplits* splits);
/* The same with one refinement round after every split. */
void quantizer_build_refined(QVQuantizer* q, int colours);

/* Writes min(colours, colour_count) palette entries as R,G,B,A bytes. Runs four
   refinement rounds first unless the means are final. */
void quantizer_get_palette(QVQuantizer* q, uint8_t* out_rgba, int colours);
/* Replaces the palette by `colours` given RGBA entries, used unchanged by mapping. */
void quantizer_set_palette(QVQuantizer* q, const uint8_t* rgba, int colours);

/* One palette index per pixel: the nearest entry. */
void quantizer_map_nearest(QVQuantizer* q, size_t count, const uint8_t* rgba, uint8_t* out_indices);
/* One palette index per pixel with the 2 x 2 ordered dither; rows of width pixels. */
void quantizer_map_ordered(QVQuantizer* q, uint32_t width, uint32_t height, const uint8_t* rgba,
                           uint8_t* out_indices);
/* One palette index per pixel with a random dither position per pixel, drawn
   from a generator owned by this call and started from `seed`. */
void quantizer_map_random(QVQuantizer* q, size_t count, const uint8_t* rgba, uint8_t* out_indices,
                          uint32_t seed);

/* Index of the palette entry nearest to a colour given in the quantizer's space;
   the lowest index wins a tie, 0 without entries. */
int quantizer_nearest(const QVQuantizer* q, const double colour[4]);
/* The entry of an exactly fed colour, or null. */
QVQuantColor* quantizer_lookup(const QVQuantizer* q, const uint8_t rgba[4]);
/* sqrt(sum of errors / sum of counts) * 256 over the nodes in use; NaN without nodes. */
double quantizer_mean_error(const QVQuantizer* q);

/* The colour-hash bucket of a pixel word (R in the lowest byte). */
uint32_t quantizer_hash(uint32_t word);
/* A pixel's bytes in the quantizer's colour space (premultiplied when asked). */
void quantizer_convert(const uint8_t rgba[4], bool premultiply, double out[4]);

#ifdef __cplusplus
}
#endif

#endif /* QV_QUANTIZER_H */
