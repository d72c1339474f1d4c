/*
 * quantizer_kernels.h — the quantizer's hot loop: the nearest palette entry.
 *
 * Two versions that return the same index for every input: the plain one over
 * the quantizer's nodes as they lie (a stride apart), and a packed one over the
 * means copied once into four channel arrays, which runs four or eight entries
 * at a time. Both compute each distance with the same operations in the same
 * order (r + g + b + a, no contraction) and let only a strictly smaller distance
 * replace the best, so the lowest index wins a tie and a distance that is NaN
 * or not below QV_QUANT_FAR_DISTANCE never wins.
 */
#ifndef QV_QUANTIZER_KERNELS_H
#define QV_QUANTIZER_KERNELS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Squared distance that no two colours of the quantizer's space reach: the
   starting best distance of the nearest-entry search. */
#define QV_QUANT_FAR_DISTANCE 16.0

/* Entries a packed palette holds: the quantizer's largest palette. */
#define QV_QUANT_PACKED_ENTRIES 256
/* Entries the packed search takes at a time; the arrays are padded to a multiple. */
#define QV_QUANT_PACKED_STEP 8

/* Index of the entry nearest to colour (squared distance over the four channels,
   summed r + g + b + a) among `count` entries of four doubles each, laid out
   `stride` doubles apart from `means`. Only a strictly smaller distance replaces
   the best, so the lowest index wins a tie; 0 when count is 0. */
int quant_nearest_mean(const double* means, size_t stride, int count, const double colour[4]);

/* The palette means, one array a channel. Entries from `count` up to the next
   multiple of QV_QUANT_PACKED_STEP hold NaN, whose distance never wins. */
/* Padding of the sorted arrays at either end (NaN entries, which never win). */
#define QV_QUANT_SORTED_PAD 8
typedef struct QVQuantPacked {
    double r[QV_QUANT_PACKED_ENTRIES] __attribute__((aligned(32)));
    double g[QV_QUANT_PACKED_ENTRIES] __attribute__((aligned(32)));
    double b[QV_QUANT_PACKED_ENTRIES] __attribute__((aligned(32)));
    double a[QV_QUANT_PACKED_ENTRIES] __attribute__((aligned(32)));
    int count;
    /* The same entries ordered by their value on channel `axis` (the channel of
       widest spread), one array a channel, with their entry numbers; entry j of
       that order is element QV_QUANT_SORTED_PAD + j. */
    int axis;
    double sorted[4][QV_QUANT_PACKED_ENTRIES + 2 * QV_QUANT_SORTED_PAD] __attribute__((aligned(32)));
    double sorted_index[QV_QUANT_PACKED_ENTRIES + 2 * QV_QUANT_SORTED_PAD] __attribute__((aligned(32)));
} QVQuantPacked;

/* Copies `count` means (0 to 256, laid out as for quant_nearest_mean) into *out. */
void quant_pack_means(QVQuantPacked* out, const double* means, size_t stride, int count);

/* quant_nearest_mean over a packed palette: the same index for every colour.
   This is the search of the sorted arrays below. */
int quant_nearest_packed(const QVQuantPacked* palette, const double colour[4]);

/* The packed search over every entry (four or eight at a time). */
int quant_nearest_packed_all(const QVQuantPacked* palette, const double colour[4]);

/*
 * The packed search that visits only the entries that can win. Starting at the
 * entries whose value on the sort axis is nearest the colour's, it walks outward
 * on both sides and stops a side once the squared difference on that axis alone
 * is above the best distance found: every later entry of that side differs at
 * least as much on that axis, and a distance is a sum of that square and three
 * more squares, which in floating point is never smaller than any of its terms.
 * Each visited distance is computed exactly as quant_nearest_mean computes it,
 * and the smallest distance wins with the lowest index between equal ones, so
 * the index is the same. The plain version takes one entry at a time, the other
 * four a side at a time.
 */
int quant_nearest_sorted_plain(const QVQuantPacked* palette, const double colour[4]);
int quant_nearest_sorted(const QVQuantPacked* palette, const double colour[4]);

/*
 * The nearest-entry search of a mapping through a grid of cells over the
 * colour space (r, g, b; alpha within a narrow band around 1, where opaque
 * pixels and their dither probes lie). Each cell holds, built when a colour
 * first falls into it (a fine cell of a short coarse list when the second one
 * does), the entries that can be nearest to some point of the
 * cell: those whose smallest distance to the cell is not above the smallest
 * largest distance of any listed entry to it (with a margin far above the
 * rounding of either distance). Fine cells take their entries from the list of
 * the coarse cell around them, which holds every entry that can be nearest
 * anywhere in it, and drop each entry that another listed one is nearer than
 * everywhere in the cell (again by a margin far above rounding); they hold
 * their entries' means in blocks of four, ready for vector loads. The search
 * then computes each listed entry's distance
 * exactly as quant_nearest_mean does, in rising index order with only a
 * strictly smaller distance replacing the best, so it finds the same index;
 * colours outside the grid, and cells whose list cannot be stored, are
 * searched by quant_nearest_packed.
 */
#define QV_QUANT_GRID_COARSE_SIDE 8
#define QV_QUANT_GRID_FINE_SIDE 32
#define QV_QUANT_GRID_COARSE_CELLS \
    (QV_QUANT_GRID_COARSE_SIDE * QV_QUANT_GRID_COARSE_SIDE * QV_QUANT_GRID_COARSE_SIDE)
#define QV_QUANT_GRID_FINE_CELLS (QV_QUANT_GRID_FINE_SIDE * QV_QUANT_GRID_FINE_SIDE * QV_QUANT_GRID_FINE_SIDE)

/* A cell: bit 31 clear until built (a fine cell then counts there the colours
   that fell into it, which were searched from its coarse cell's list); then bit 31 set, bits 8 to 30 the
   place of its list (a coarse cell's first entry number in `pool`, a fine cell's first block in `chunks`),
   bits 0 to 7 the number of entries less one (a built list is never empty: the entry that bounds it is on
   it). */
typedef uint32_t QVQuantGridCell;

typedef struct QVQuantGrid {
    const QVQuantPacked* palette;
    double origin[3];          /* the grid's low corner on r, g, b */
    double coarse[3], fine[3]; /* a cell's side on r, g, b */
    double inverse[3];         /* 1 / fine */
    QVQuantGridCell* cells;    /* the QV_QUANT_GRID_COARSE_CELLS coarse cells; null = no grid */
    /* Per coarse cell, its fine cells (4 x 4 x 4 of them, r major, then g, then
       b), made when a colour first falls into it; until then a shared group of
       cells that are not built. */
    const QVQuantGridCell** groups;
    uint8_t* pool; /* the coarse cells' entry numbers */
    size_t pool_used, pool_capacity;
    /* The fine cells' lists: blocks of four entries, their r, g, b and a (four of
       each) and entry numbers, NaN means padding a last block; block k is block
       k % 256 of chunk k / 256. The first chunk has room for 64 blocks,
       each next one for twice as many as the one before, up to 256. */
    double** chunks;
    size_t chunk_count, chunk_capacity; /* chunks allocated, and room in the table */
    size_t chunk_room;                  /* blocks the last chunk has room for */
    size_t chunk_used;                  /* blocks used in the last chunk */
    bool vector; /* search with the AVX2 kernels; set by quant_grid_init when the processor has
                    them (a test may clear it to run the plain ones) */
} QVQuantGrid;

/* A grid over the palette (which must outlive it). Without `cells` (a small
   mapping, where building cells would not pay), for an empty palette, or
   without memory for the cells, every search goes to quant_nearest_packed. */
void quant_grid_init(QVQuantGrid* grid, const QVQuantPacked* palette, bool cells);
void quant_grid_release(QVQuantGrid* grid);
/* The same index as quant_nearest_packed(palette, colour). */
int quant_grid_nearest(QVQuantGrid* grid, const double colour[4]);

#ifdef __cplusplus
}
#endif

#endif /* QV_QUANTIZER_KERNELS_H */
