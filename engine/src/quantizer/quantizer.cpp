// The palette quantizer: colour table, cluster splitting, refinement and mapping.
//
// Every floating-point step below is written in the order the palettes depend
// on; the engine is compiled without contraction and without fast-math, so the
// same input gives the same palette on every run and on every thread.
#include "quantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cluster_kernels.h"
#include "parallel_bands.h"
#include "quantizer_kernels.h"

namespace {

// Channel weights of the quantizer's colour space, in single precision.
constexpr float kWeightRed = 1.0f;
constexpr float kWeightGreen = 1.2f;
constexpr float kWeightBlue = 0.8f;
constexpr float kWeightAlpha = 1.0f;
// Scale between palette bytes and colour-space values on the way out (and in,
// for a given palette).
constexpr float kPaletteScale = 255.9f;
// Amplitude of the dither relative to the distance of the two nearest entries.
constexpr float kDitherStrength = 0.8f;
// Offsets of the four dither positions, in units of the amplitude.
constexpr double kDitherMatrix[4] = {-0.375, 0.125, 0.375, -0.125};
// Refinement rounds run before reading or mapping a palette that is not final.
constexpr int kRefineRounds = 4;

// The direction along which the cluster being measured on this thread is sorted.
thread_local double t_split_direction[4];

constexpr size_t kNodeStride = sizeof(QVQuantNode) / sizeof(double);
static_assert(sizeof(QVQuantNode) % sizeof(double) == 0, "node means are read with a double stride");

uint32_t pixel_word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int nearest(const QVQuantizer* q, const double colour[4]) {
    return quant_nearest_mean(q->nodes[0].mean, kNodeStride, q->colour_count, colour);
}

// The node means packed for the loops that search many colours against means
// that stay fixed meanwhile; the same index as nearest() for every colour.
void pack_means(const QVQuantizer* q, QVQuantPacked* packed) {
    quant_pack_means(packed, q->nodes[0].mean, kNodeStride, q->colour_count);
}

// Whether two pixels have the same four bytes (one 32-bit comparison).
inline bool same_pixel(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, 4) == 0;
}

// Every fed colour in table order (bucket by bucket, each chain from its head):
// the order the clusters' runs are built in. Only the buckets that hold a
// colour are visited, so a quantizer of a few hundred colours does not walk
// the whole table every refinement round.
template <typename Visit>
inline void each_colour_in_table_order(const QVQuantizer* q, Visit&& visit) {
    constexpr uint32_t kWords = QV_QUANT_BUCKETS / 64;
    for (uint32_t w = 0; w < kWords; ++w) {
        for (uint64_t bits = q->used_buckets[w]; bits != 0; bits &= bits - 1) {
            const uint32_t b = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
            for (QVQuantColor* c = q->buckets[b]; c != nullptr; c = c->next_in_bucket) visit(c);
        }
    }
}

QVQuantColor* find_colour(const QVQuantizer* q, const uint8_t* p, uint32_t bucket) {
    for (QVQuantColor* c = q->buckets[bucket]; c != nullptr; c = c->next_in_bucket) {
        if (c->rgba[0] == p[0] && c->rgba[1] == p[1] && c->rgba[2] == p[2] && c->rgba[3] == p[3]) return c;
    }
    return nullptr;
}

QVQuantColor* lookup_pixel(const QVQuantizer* q, const uint8_t* p) {
    return find_colour(q, p, quantizer_hash(pixel_word(p)));
}

// ---- Mapping helpers ----------------------------------------------------------

// The cluster sort's working space is not needed while mapping: released first,
// so that a mapping never holds it beside its own caches.
void release_sort_space(QVQuantizer* q) {
    std::free(q->sort_scratch);
    q->sort_scratch = nullptr;
    q->sort_capacity = 0;
}

// Colour entries handed out so far: every cluster is a part of them.
size_t colour_total(const QVQuantizer* q) {
    return q->arena_entries;
}

// A new entry; null when memory is short.
QVQuantColor* arena_take(QVQuantizer* q) {
    QVQuantArena* block = q->arena;
    if (block == nullptr || block->used == QV_QUANT_ARENA_BLOCK) {
        auto* fresh = static_cast<QVQuantArena*>(std::malloc(sizeof(QVQuantArena)));
        if (fresh == nullptr) return nullptr;
        fresh->next = block;
        fresh->used = 0;
        q->arena = fresh;
        block = fresh;
    }
    ++q->arena_entries;
    return &block->entries[block->used++];
}

// ---- Sorting of a cluster's colour list -------------------------------------

enum class SortKey { Red, Green, Blue, Alpha, Direction };

double sort_key(const QVQuantColor* c, SortKey key) {
    switch (key) {
        case SortKey::Red:
            return c->colour[0];
        case SortKey::Green:
            return c->colour[1];
        case SortKey::Blue:
            return c->colour[2];
        case SortKey::Alpha:
            return c->colour[3];
        case SortKey::Direction:
            return c->colour[0] * t_split_direction[0] + c->colour[1] * t_split_direction[1] +
                   c->colour[2] * t_split_direction[2] + c->colour[3] * t_split_direction[3];
    }
    return 0.0;
}

// The order of the mean-partition sort: a run is split at the mean of its keys
// (summed in its order) into the colours below and the rest, each part in
// reverse order of the run (as if walked and pushed at the front of two lists),
// both sorted and joined, low first; a run that does not split stays as the one
// part it became. This is the sort itself, in place, for when no working space
// is to be had (a partition that keeps order needs none, only time).
void sort_run(QVQuantColor** run, size_t n, SortKey key) {
    if (n < 2) return;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += sort_key(run[i], key);
    const double mean = sum / static_cast<double>(n);
    QVQuantColor** mid =
        std::stable_partition(run, run + n, [&](const QVQuantColor* c) { return sort_key(c, key) < mean; });
    std::reverse(run, mid);
    std::reverse(mid, run + n);
    const size_t low = static_cast<size_t>(mid - run);
    if (low == 0 || low == n) return;
    sort_run(run, low, key);
    sort_run(mid, n - low, key);
}

// The same order through an array of (key, colour): each colour's key computed
// once (the same value sort_run computes at every level), and the same
// partition: the low and the high part each in reverse order of meeting, the
// low part first, and a part that does not split left as the one part it became.
using KeyedColour = QVQuantKeyed;

// One level of the partition of a part whose colours lie in `from`, into `to`
// (n colours each). The part's order is the one the list sort would hold; the
// part lies in `from` in that order, or reversed when `reversed`. The two new
// parts are each in reverse order of the part, so the colours are met in that
// reverse order: the lows are written from the front forwards and end in their
// order, the highs from the end backwards and end reversed. Every colour is
// written to both free ends and only its own end moves on, so the loop has no
// branch on the key; a slot written for the other part is overwritten later,
// since in the end every slot holds exactly one colour.
//
// The key sums of both new parts, which the next level needs, are taken on the
// way, each in its part's order: a colour of the other part adds +0.0, which
// leaves a sum that started at +0.0 as it is (such a sum is never -0.0, and
// x + 0.0 is x for every other x, NaN and infinities included).
struct PartitionSums {
    size_t low;
    double low_sum, high_sum;
};

[[maybe_unused]] PartitionSums partition_keyed_plain(const KeyedColour* from, KeyedColour* to, size_t n,
                                                     bool reversed, double mean) {
    KeyedColour* low = to;
    KeyedColour* high = to + n;
    const KeyedColour* at = reversed ? from : from + (n - 1);
    const ptrdiff_t step = reversed ? 1 : -1;
    double low_sum = 0.0, high_sum = 0.0;
    for (size_t j = 0; j < n; ++j, at += step) {
        const KeyedColour e = *at;
        const size_t is_low = e.key < mean;
        // The key for the sum of its part, +0.0 for the other: by mask, so that
        // no branch depends on the key.
        const uint64_t bits = std::bit_cast<uint64_t>(e.key);
        const uint64_t low_mask = uint64_t{0} - is_low;
        *low = e;
        high[-1] = e;
        low_sum += std::bit_cast<double>(bits & low_mask);
        high_sum += std::bit_cast<double>(bits & ~low_mask);
        low += is_low;
        high -= 1 - is_low;
    }
    return {static_cast<size_t>(low - to), low_sum, high_sum};
}

#if defined(__SSE2__)
static_assert(sizeof(KeyedColour) == 16 && offsetof(KeyedColour, key) == 0,
              "a colour fills one register, key low");

// The same steps on a colour held whole in one register: the comparison gives
// the mask of the key's lane, which selects the key for one sum and +0.0 for
// the other (the other lane, the colour's address, is never summed), and, as a
// whole word, the 16 bytes by which the low end moves on (the high end moves by
// the other 16 - that).
template <ptrdiff_t Step>
PartitionSums partition_keyed_sse2_step(const KeyedColour* from, KeyedColour* to, size_t n, double mean) {
    char* low = reinterpret_cast<char*>(to);
    char* high = reinterpret_cast<char*>(to + n) - sizeof(KeyedColour);
    const KeyedColour* at = Step > 0 ? from : from + (n - 1);
    const KeyedColour* const end = at + Step * static_cast<ptrdiff_t>(n);
    const __m128d mean_v = _mm_set_sd(mean);
    __m128d low_v = _mm_setzero_pd(), high_v = _mm_setzero_pd();
    for (; at != end; at += Step) {
        const __m128d e = _mm_loadu_pd(reinterpret_cast<const double*>(at));
        const __m128d is_low_mask = _mm_cmplt_sd(e, mean_v);
        const ptrdiff_t low_bytes =
            static_cast<ptrdiff_t>(_mm_cvtsi128_si64(_mm_castpd_si128(is_low_mask)) & ptrdiff_t{16});
        _mm_storeu_pd(reinterpret_cast<double*>(low), e);
        _mm_storeu_pd(reinterpret_cast<double*>(high), e);
        low_v = _mm_add_sd(low_v, _mm_and_pd(is_low_mask, e));
        high_v = _mm_add_sd(high_v, _mm_andnot_pd(is_low_mask, e));
        low += low_bytes;
        high += low_bytes - 16;
    }
    const size_t low_count = static_cast<size_t>(reinterpret_cast<KeyedColour*>(low) - to);
    return {low_count, _mm_cvtsd_f64(low_v), _mm_cvtsd_f64(high_v)};
}

PartitionSums partition_keyed_sse2(const KeyedColour* from, KeyedColour* to, size_t n, bool reversed,
                                   double mean) {
    return reversed ? partition_keyed_sse2_step<1>(from, to, n, mean)
                    : partition_keyed_sse2_step<-1>(from, to, n, mean);
}
#endif

PartitionSums partition_keyed(const KeyedColour* from, KeyedColour* to, size_t n, bool reversed,
                              double mean) {
#if defined(__SSE2__)
    return partition_keyed_sse2(from, to, n, reversed, mean);
#else
    return partition_keyed_plain(from, to, n, reversed, mean);
#endif
}

// A part of n colours lies in `here` (reversed when `reversed`), with `sum` the
// sum of its keys in its order; `there` is as large. Its sorted order ends in
// `here` when in_here, else in `there`. Each level partitions into the other
// buffer, so the colours move once a level and are copied back only where a
// part ends in the wrong buffer or the wrong way round.
void sort_keyed_between(KeyedColour* here, KeyedColour* there, size_t n, bool reversed, double sum,
                        bool in_here);

// Parts of at most this many colours are first sorted by insertion, and parts
// of at most kCertainPart by a comparison sort, to see whether their order is
// certain (below); larger ones rarely are.
constexpr size_t kSmallPart = 12;
constexpr size_t kCertainPart = 4096;

// The order of a small part when it is certain, without partitioning: when its
// keys are distinct and no two lie closer than the rounding of any mean of its
// colours could reach, every part the partitions make splits (its mean lies
// between its lowest and highest key), so the partitions end in parts of one
// colour each, in rising order of key, whatever the part's order and sums. A
// mean of m keys of at most K in size is off by at most about m u K (u = 2^-53)
// and lies at least gap / m inside its part's range; keys more than n^2 K 2^-50
// apart (eight times what is needed for m <= n) make that certain. Writes the
// rising order to out (which may be here) and returns true, else touches
// nothing and returns false.
bool sort_small_certain(const KeyedColour* here, KeyedColour* out, size_t n) {
    KeyedColour sorted[kSmallPart];
    double largest = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const KeyedColour e = here[i];
        largest = std::max(largest, std::fabs(e.key));
        size_t j = i;
        while (j > 0 && sorted[j - 1].key > e.key) {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = e;
    }
    const double apart = static_cast<double>(n * n) * largest * 0x1p-50;
    for (size_t i = 1; i < n; ++i) {
        if (!(sorted[i].key - sorted[i - 1].key > apart)) return false;
    }
    std::memcpy(out, sorted, n * sizeof *out);
    return true;
}

// The same test on a larger part, sorted in `there` (its working space, which
// the partition would overwrite anyway); the order ends in `here` when in_here.
bool sort_part_certain(KeyedColour* here, KeyedColour* there, size_t n, bool in_here) {
    double largest = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double key = here[i].key;
        if (std::isnan(key)) return false;  // a comparison sort needs an order
        largest = std::max(largest, std::fabs(key));
    }
    const double apart = static_cast<double>(n) * static_cast<double>(n) * largest * 0x1p-50;
    std::memcpy(there, here, n * sizeof *here);
    std::sort(there, there + n, [](const KeyedColour& a, const KeyedColour& b) { return a.key < b.key; });
    for (size_t i = 1; i < n; ++i) {
        if (!(there[i].key - there[i - 1].key > apart)) return false;
    }
    if (in_here) std::memcpy(here, there, n * sizeof *here);
    return true;
}

// sort_keyed_between with parts of one and two colours done in place, without a
// call (most parts end that small), and small parts whose order is certain
// sorted directly.
inline void sort_part(KeyedColour* here, KeyedColour* there, size_t n, bool reversed, double sum,
                      bool in_here) {
    if (n < 2) {
        if (!in_here && n == 1) there[0] = here[0];
        return;
    }
    if (n == 2) {
        // The two in the part's order are met last first: they keep that order
        // only when the first is low and the second high; any other way (one
        // split the other way round, or no split, which reverses the part) they
        // end reversed.
        const double mean = sum / 2.0;
        const KeyedColour first = here[reversed ? 1 : 0];
        const KeyedColour second = here[reversed ? 0 : 1];
        KeyedColour* out = in_here ? here : there;
        const bool kept = first.key < mean && !(second.key < mean);
        out[0] = kept ? first : second;
        out[1] = kept ? second : first;
        return;
    }
    if (n <= kSmallPart ? sort_small_certain(here, in_here ? here : there, n)
                        : n <= kCertainPart && sort_part_certain(here, there, n, in_here))
        return;
    sort_keyed_between(here, there, n, reversed, sum, in_here);
}

void sort_keyed_between(KeyedColour* here, KeyedColour* there, size_t n, bool reversed, double sum,
                        bool in_here) {
    const double mean = sum / static_cast<double>(n);
    const PartitionSums parts = partition_keyed(here, there, n, reversed, mean);
    const size_t low_count = parts.low;
    if (low_count == 0 || low_count == n) {
        // The part does not split: it stays as it became, all lows in order or
        // all highs reversed.
        if (low_count == 0) {
            if (in_here) {
                std::reverse_copy(there, there + n, here);
            } else {
                std::reverse(there, there + n);
            }
        } else if (in_here) {
            std::memcpy(here, there, n * sizeof *here);
        }
        return;
    }
    sort_part(there, here, low_count, false, parts.low_sum, !in_here);
    sort_part(there + low_count, here + low_count, n - low_count, true, parts.high_sum, !in_here);
}

// Sorts v (n colours) as the list sort orders a list, keys summed from the front.
void sort_keyed(KeyedColour* v, KeyedColour* scratch, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += v[i].key;
    sort_part(v, scratch, n, false, sum, true);
}

// ---- The same order by counting, for a sort along one channel ----------------
//
// The mean-partition sort above depends on its colours' order in two ways only:
// through the key sums, whose rounding follows the order of the adds, and
// through the order it leaves among colours it never separates. Both follow
// from the keys alone when every sum is exact, and a channel's keys make that
// so: they are a few hundred values, each a function of one byte of the colour,
// each a multiple of 2^-32; while the keys of a cluster add up to no more than
// 2^20, every partial sum is such a multiple below 2^21, which a double holds
// exactly, whatever the order of the adds. Then
//  - each part is the colours whose key lies in one range (a part's low side is
//    the keys below its mean), and its sum is the sum over that range;
//  - every partition, also one that does not split, reverses the order of the
//    colours within each of its parts, so a part made by d partitions holds its
//    colours in their order of entry, reversed when d is odd.
// So the partition is run on the byte values (their counts and key sums), and
// the colours are placed once, each in the range of the part that ends holding
// it, forwards or backwards by that parity.

// Key sums above this bound are not known to be exact (see above).
constexpr double kExactChannelSum = 1048576.0;  // 2^20
// Keys are multiples of 2^-kExactChannelBits.
constexpr int kExactChannelBits = 32;

// The parts in which the partition ends. It runs over the byte values that
// occur, numbered 0 .. values - 1 in rising order: a byte value without colours
// holds an empty range, which changes no mean, no count and no part, so leaving
// those out gives the same parts as running over all 256 and saves most of the
// walks on the small clusters that most measurements are of.
struct ChannelParts {
    uint32_t count[257];  // colours of each byte value; then, by occurring value, prefix sums
    double key[256];      // the key of each occurring value
    double sum[257];      // prefix sums of count * key (exact), by occurring value
    uint8_t value[256];   // the byte value of each occurring value
    uint8_t part[256];    // part of each byte value that occurs
    int64_t cursor[256];  // next place of each part
    int64_t step[256];    // +1, or -1 for a part held reversed
    int parts;
};

void channel_partition(ChannelParts* cp, int lo, int hi, int depth) {
    const uint32_t n = cp->count[hi] - cp->count[lo];
    int terminal_depth = depth;
    if (n >= 2) {
        const double mean = (cp->sum[hi] - cp->sum[lo]) / static_cast<double>(n);
        int m = lo;
        while (m < hi && cp->key[m] < mean) ++m;
        const uint32_t low = cp->count[m] - cp->count[lo];
        if (low != 0 && low != n) {
            channel_partition(cp, lo, m, depth + 1);
            channel_partition(cp, m, hi, depth + 1);
            return;
        }
        terminal_depth = depth + 1;  // partitioned once more without splitting
    }
    const int t = cp->parts++;
    for (int j = lo; j < hi; ++j) cp->part[cp->value[j]] = static_cast<uint8_t>(t);
    const bool reversed = (terminal_depth & 1) != 0;
    cp->cursor[t] = reversed ? int64_t{cp->count[hi]} - 1 : int64_t{cp->count[lo]};
    cp->step[t] = reversed ? -1 : 1;
}

// Writes to `out` the order sort_keyed gives v (n >= 2 colours) keyed by channel
// `k`, and returns true; false, with v's keys overwritten, when the keys do not
// make the sums exact.
bool sort_by_channel(KeyedColour* v, KeyedColour* out, size_t n, int k) {
    ChannelParts cp;
    std::memset(cp.count, 0, sizeof cp.count);
    uint64_t key_bits[256];
    uint64_t seen[4] = {0, 0, 0, 0};  // the byte values that occur, one bit each
    bool consistent = true;
    for (size_t i = 0; i < n; ++i) {
        const QVQuantColor* c = v[i].colour;
        const uint8_t b = c->rgba[k];
        const uint64_t bits = std::bit_cast<uint64_t>(c->colour[k]);
        if (cp.count[b]++ == 0) {
            key_bits[b] = bits;
            seen[b >> 6] |= uint64_t{1} << (b & 63);
        } else {
            consistent &= bits == key_bits[b];
        }
        v[i].key = b;
    }
    if (!consistent) return false;
    // The occurring values in rising order; their keys rising with them, exact
    // multiples, and a sum in bounds.
    int values = 0;
    double previous = -1.0, largest = 0.0;
    for (int w = 0; w < 4; ++w) {
        for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
            const int b = w * 64 + std::countr_zero(bits);
            const double key = std::bit_cast<double>(key_bits[b]);
            const double scaled = std::ldexp(key, kExactChannelBits);
            if (!(key > previous) || key < 0.0 || !std::isfinite(key) || scaled != std::floor(scaled))
                return false;
            cp.value[values] = static_cast<uint8_t>(b);
            cp.key[values++] = key;
            previous = largest = key;
        }
    }
    if (largest * static_cast<double>(n) > kExactChannelSum) return false;

    uint32_t running = 0;
    double sum = 0.0;
    for (int j = 0; j < values; ++j) {
        const uint32_t c = cp.count[cp.value[j]];
        cp.count[j] = running;  // j <= value[j]: that count has been read
        cp.sum[j] = sum;
        sum += static_cast<double>(c) * cp.key[j];
        running += c;
    }
    cp.count[values] = running;
    cp.sum[values] = sum;
    cp.parts = 0;
    channel_partition(&cp, 0, values, 0);

    for (size_t i = 0; i < n; ++i) {
        const int t = cp.part[static_cast<uint32_t>(v[i].key)];
        out[cp.cursor[t]] = v[i];
        cp.cursor[t] += cp.step[t];
    }
    return true;
}

// Working space for n colours, grown as needed and kept by the quantizer; null
// when memory is short (the list sort is used then).
KeyedColour* sort_space(QVQuantizer* q, size_t n) {
    if (n > q->sort_capacity) {
        size_t capacity = q->sort_capacity * 2;
        if (capacity < n) capacity = n;
        void* grown = std::malloc(capacity * 2 * sizeof(KeyedColour));
        if (grown == nullptr) return nullptr;
        std::free(q->sort_scratch);
        q->sort_scratch = grown;
        q->sort_capacity = capacity;
    }
    return static_cast<KeyedColour*>(q->sort_scratch);
}

// ---- Measuring a cluster ------------------------------------------------------

// The channel of largest variance, along which a cluster is ordered before its
// axis is accumulated: the sign flips of the axis depend on the order.
SortKey widest_channel(const double var[4]) {
    if (var[0] > var[1] && var[0] > var[2] && var[0] > var[3]) return SortKey::Red;
    if (var[1] > var[2] && var[1] > var[3]) return SortKey::Green;
    if (var[2] > var[3]) return SortKey::Blue;
    return SortKey::Alpha;
}

// Sums, mean, variance and error of a cluster from its colours in list order.
// Returns the variance v; false in *counted when the cluster holds no pixel.
struct ClusterSums : QVQuantSums {
    ClusterSums() : QVQuantSums{0, {0, 0, 0, 0}, {0, 0, 0, 0}} {}
    void add(const QVQuantColor* c) {
        n += c->count;
        for (int k = 0; k < 4; ++k) {
            s[k] += c->colour[k] * c->count;
            s2[k] += c->colour[k] * c->colour[k] * c->count;
        }
    }
};

// Mean, error and the starting gain of a measured cluster; the per-channel
// variance sums go to var. False when the cluster holds no pixel.
bool settle_node(QVQuantNode* node, const QVQuantSums& sums, double var[4], double* v) {
    node->count = static_cast<int32_t>(sums.n);
    if (sums.n == 0) {
        node->gain = 0;
        node->error = 0;
        return false;
    }
    const double nd = static_cast<double>(sums.n);
    for (int k = 0; k < 4; ++k) node->mean[k] = sums.s[k] / nd;
    for (int k = 0; k < 4; ++k) var[k] = sums.s2[k] - sums.s[k] * node->mean[k];
    *v = var[0] + var[1] + var[2] + var[3];
    node->error = *v;
    node->gain = -*v;
    return true;
}

// One step of the principal axis: the colour's weighted offset from the mean,
// turned to agree with the axis so far, added to it.
inline void accumulate_axis(const QVQuantColor* c, const double mean[4], double d[4]) {
    double t[4];
    for (int k = 0; k < 4; ++k) t[k] = (c->colour[k] - mean[k]) * c->count;
    if (t[0] * d[0] + t[1] * d[1] + t[2] * d[2] + t[3] * d[3] < 0) {
        for (int k = 0; k < 4; ++k) t[k] = -t[k];
    }
    for (int k = 0; k < 4; ++k) d[k] += t[k];
}

// The axis made a unit vector, kept in the node and in this thread's slot.
void settle_axis(QVQuantNode* node, double d[4]) {
    const double inv_length = 1 / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    for (int k = 0; k < 4; ++k) {
        d[k] *= inv_length;
        node->direction[k] = d[k];
        t_split_direction[k] = d[k];
    }
}

// The running sums of the best-cut walk. step() adds one colour and returns the
// variance the two parts keep when the cut falls after it; done when every
// pixel is in the first part.
struct CutWalk {
    const QVQuantSums& all;
    int64_t m = 0;
    double ps[4] = {0, 0, 0, 0};
    double ps2[4] = {0, 0, 0, 0};
    explicit CutWalk(const QVQuantSums& sums) : all(sums) {}
    bool step(const QVQuantColor* c, double* kept) {
        m += c->count;
        for (int k = 0; k < 4; ++k) {
            ps[k] += c->colour[k] * c->count;
            ps2[k] += c->colour[k] * c->colour[k] * c->count;
        }
        if (m == all.n) return false;
        const double md = static_cast<double>(m);
        const double rest = static_cast<double>(all.n - m);
        double first[4];
        double second[4];
        for (int k = 0; k < 4; ++k) {
            first[k] = ps2[k] - ps[k] * ps[k] / md;
            const double ds = all.s[k] - ps[k];
            second[k] = (all.s2[k] - ps2[k]) - ds * ds / rest;
        }
        *kept = first[0] + first[1] + first[2] + first[3] + second[0] + second[1] + second[2] + second[3];
        return true;
    }
};

// measure_node on the cluster's run itself: the way when no working space is to
// be had.
void measure_node_run(QVQuantColor** run, QVQuantNode* node) {
    const size_t len = node->length;
    ClusterSums sums;
    for (size_t i = 0; i < len; ++i) sums.add(run[i]);
    double var[4], v;
    if (!settle_node(node, sums, var, &v)) return;
    sort_run(run, len, widest_channel(var));

    double d[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < len; ++i) accumulate_axis(run[i], node->mean, d);
    settle_axis(node, d);
    sort_run(run, len, SortKey::Direction);

    // Best cut of the sorted run: the one whose two parts keep the least
    // variance; `split` is the first colour after it (1 when no cut helps).
    CutWalk walk(sums);
    size_t split = 1;
    for (size_t i = 0; i < len; ++i) {
        double kept;
        if (!walk.step(run[i], &kept)) break;
        if (-kept > node->gain) {
            node->gain = -kept;
            split = i + 1;
        }
    }
    node->split = static_cast<uint32_t>(split < len ? split : len);
    node->gain += v;
}

// Measures a cluster: mean, error, principal axis, best split and its gain. Its
// run of `order` is read once into an array of (key, colour) and written back
// once in its final order; both sorts, the axis and the cut walk run over the
// array, in the same order and with the same arithmetic as on a list.
// v has room for twice the cluster's colours, or is null (the run is sorted
// itself then).
void measure_node_with(QVQuantColor** order, KeyedColour* v, QVQuantNode* node) {
    QVQuantColor** run = order + node->first;
    if (v == nullptr) {
        measure_node_run(run, node);
        return;
    }
    const size_t len = node->length;
    for (size_t i = 0; i < len; ++i) v[i].colour = run[i];
    QVQuantSums sums;
    quant_cluster_sums(v, len, &sums);
    double var[4], variance;
    if (!settle_node(node, sums, var, &variance)) return;
    KeyedColour* scratch = v + len;

    const SortKey channel = widest_channel(var);
    if (len >= 2) {
        if (sort_by_channel(v, scratch, len, static_cast<int>(channel))) {
            std::swap(v, scratch);
        } else {
            for (size_t i = 0; i < len; ++i) v[i].key = sort_key(v[i].colour, channel);
            sort_keyed(v, scratch, len);
        }
    }
    double d[4] = {0, 0, 0, 0};
    quant_cluster_axis(v, len, node->mean, d);
    settle_axis(node, d);
    if (len >= 2) {
        quant_cluster_keys(v, len, node->direction);
        sort_keyed(v, scratch, len);
    }

    // Best cut: the first colour of the second part.
    const size_t split = quant_cluster_best_cut(v, len, &sums, &node->gain);
    node->split = static_cast<uint32_t>(split < len ? split : len);
    node->gain += variance;

    for (size_t i = 0; i < len; ++i) run[i] = v[i].colour;
}

void measure_node(QVQuantizer* q, QVQuantNode* node) {
    measure_node_with(q->order, sort_space(q, colour_total(q)), node);
}

// Refinement rounds over at least this many colours, by a quantizer with threads
// to spare, measure their clusters in bands of nodes, one a thread.
constexpr size_t kBandedRefineColours = 32768;

// The nodes of a refinement round split into bands of about equal colours.
// Clusters are disjoint lists and measuring one touches only its node, its list
// and working space of its own (band 0 uses the quantizer's).
struct RefineBands {
    QVQuantizer* q;
    const uint32_t* lengths;  // colours of each node's list
    int first[QV_MOST_BANDS + 1];
    uint32_t bands;
};

void refine_band(void* context, uint32_t band) {
    auto* r = static_cast<RefineBands*>(context);
    const int begin = r->first[band], end = r->first[band + 1];
    if (band == 0) {
        for (int i = begin; i < end; ++i) measure_node(r->q, &r->q->nodes[i]);
        return;
    }
    uint32_t longest = 0;
    for (int i = begin; i < end; ++i) longest = std::max(longest, r->lengths[i]);
    auto* v = static_cast<KeyedColour*>(std::malloc(size_t{longest} * 2 * sizeof(KeyedColour) + 1));
    for (int i = begin; i < end; ++i) measure_node_with(r->q->order, v, &r->q->nodes[i]);
    std::free(v);
}

// Measures every node in use, in bands when that pays.
void measure_all(QVQuantizer* q, const uint32_t* lengths, size_t total) {
    uint32_t bands = 1;
    if (q->threads >= 2 && total >= kBandedRefineColours) bands = static_cast<uint32_t>(q->threads);
    if (bands > QV_MOST_BANDS) bands = QV_MOST_BANDS;
    if (bands == 1 || q->colour_count < int(bands)) {
        for (int i = 0; i < q->colour_count; ++i) measure_node(q, &q->nodes[i]);
        return;
    }
    // Band 0 allocates the shared working space first, on this thread.
    if (sort_space(q, total) == nullptr) {
        for (int i = 0; i < q->colour_count; ++i) measure_node(q, &q->nodes[i]);
        return;
    }
    RefineBands r = {q, lengths, {}, bands};
    size_t seen = 0;
    uint32_t band = 1;
    r.first[0] = 0;
    for (int i = 0; i < q->colour_count && band < bands; ++i) {
        seen += lengths[i];
        if (seen * bands >= total * band) r.first[band++] = i + 1;
    }
    while (band <= bands) r.first[band++] = q->colour_count;
    run_bands(bands, refine_band, &r);
}

// ---- Refinement ------------------------------------------------------------------
//
// A refinement round searches each colour's nearest mean starting from the node
// the colour was in before (a hint). A mean j can be nearer to a colour x than
// the hint's mean a, or as near, only if |a - j| <= 2 |x - a| (triangle
// inequality), so only the means within that distance of a are candidates (a
// twin of a among them when x lies on a), and those are the first
// of a's other means ordered by their distance to a. Each candidate's distance
// is computed as the nearest-entry search computes it and the smallest wins,
// the lowest index between equal ones: the search's own rule over a set that
// holds every mean the search could choose. The bound is widened far beyond the
// rounding of any of these distances (kCandidateMargin), so a mean left out is
// farther than the hint's by more than rounding can close.
constexpr double kCandidateMargin = 1e-6;

// For each mean, the others ordered by squared distance to it: one word each,
// the distance's bits with the lowest byte replaced by the other mean's index.
// A distance read back from a word is never above the distance itself, so a
// walk that stops at the first word above a bound passes every mean within it.
// Nonnegative doubles order as their bits.
struct MeanNeighbours {
    uint64_t* words;  // colour_count rows of kOrderedNeighbours words, the first `sorted` in order
    int count;
    int sorted;
};

// Neighbours ordered for each mean: the nearest few, which is as far as a walk
// goes for almost every colour; one that would go farther is searched in full.
constexpr int kOrderedNeighbours = 24;

constexpr uint64_t kNeighbourIndexMask = 0xFF;

// Ordering the neighbours costs about a distance for every pair of means each
// round; it pays only when the colours to place outnumber the means by this
// much (a refinement after every split of a few hundred colours, as an alpha
// bucket's palette makes, is cheaper searched in full). Either way each colour
// gets the same mean.
constexpr size_t kHintedColoursPerMean = 8;

inline double squared_distance(const double x[4], const double* m) {
    const double dr = x[0] - m[0];
    const double dg = x[1] - m[1];
    const double db = x[2] - m[2];
    const double da = x[3] - m[3];
    return dr * dr + dg * dg + db * db + da * da;
}

// False when a mean is not a number (the hints are not used then).
bool order_neighbours(const QVQuantizer* q, MeanNeighbours* nb) {
    const int count = q->colour_count;
    nb->count = count;
    nb->sorted = std::min(count - 1, kOrderedNeighbours);
    for (int i = 0; i < count; ++i) {
        uint64_t row[QV_QUANT_MAX_COLOURS];
        int at = 0;
        for (int j = 0; j < count; ++j) {
            if (j == i) continue;
            const double d = squared_distance(q->nodes[i].mean, q->nodes[j].mean);
            if (std::isnan(d)) return false;
            row[at++] = (std::bit_cast<uint64_t>(d) & ~kNeighbourIndexMask) | uint64_t(j);
        }
        std::nth_element(row, row + nb->sorted, row + at);
        std::sort(row, row + nb->sorted);
        std::memcpy(nb->words + size_t(i) * kOrderedNeighbours, row, size_t(nb->sorted) * sizeof *row);
    }
    return true;
}

// The index quant_nearest_packed gives colour x, found from the hint's neighbours;
// -1 when the candidates may reach past the ordered ones.
inline int nearest_from_hint(const QVQuantizer* q, const MeanNeighbours* nb, const double x[4], int hint) {
    double best = squared_distance(x, q->nodes[hint].mean);
    int best_index = hint;
    const double bound = 4.0 * best * (1.0 + kCandidateMargin);
    const uint64_t* row = nb->words + size_t(hint) * kOrderedNeighbours;
    for (int k = 0;; ++k) {
        if (k == nb->sorted) return k == nb->count - 1 ? best_index : -1;
        const uint64_t word = row[k];
        if (!(std::bit_cast<double>(word & ~kNeighbourIndexMask) <= bound)) break;
        const int j = static_cast<int>(word & kNeighbourIndexMask);
        const double d = squared_distance(x, q->nodes[j].mean);
        if (d < best || (d == best && j < best_index)) {
            best = d;
            best_index = j;
        }
    }
    return best_index;
}

// Room in `order` for n colours; false when memory is short.
bool reserve_order(QVQuantizer* q, size_t n) {
    if (n <= q->order_capacity) return true;
    void* grown = std::realloc(q->order, n * sizeof(QVQuantColor*));
    if (grown == nullptr) return false;
    q->order = static_cast<QVQuantColor**>(grown);
    q->order_capacity = n;
    return true;
}

void refine(QVQuantizer* q, int rounds) {
    q->refined = 1;
    // Without room for every colour's place the means stay as they are.
    if (!reserve_order(q, colour_total(q))) return;
    QVQuantPacked packed;
    // The nodes the colours are in now, as the first hints.
    for (int i = 0; i < q->colour_count; ++i) {
        const QVQuantNode* node = &q->nodes[i];
        for (uint32_t k = 0; k < node->length; ++k) q->order[node->first + k]->cluster = i;
    }
    MeanNeighbours nb = {nullptr, 0, 0};
    if (q->colour_count >= 2 && colour_total(q) >= kHintedColoursPerMean * size_t(q->colour_count)) {
        nb.words = static_cast<uint64_t*>(
            std::malloc(size_t(q->colour_count) * kOrderedNeighbours * sizeof(uint64_t)));
    }
    for (int round = 0; round < rounds; ++round) {
        // The means change only in measure_node, after every colour has its node.
        pack_means(q, &packed);
        const bool hints = nb.words != nullptr && order_neighbours(q, &nb);
        uint32_t lengths[QV_QUANT_MAX_COLOURS] = {};
        size_t total = 0;
        each_colour_in_table_order(q, [&](QVQuantColor* c) {
            const int hint = c->cluster;
            int at = hints && hint >= 0 && hint < q->colour_count ? nearest_from_hint(q, &nb, c->colour, hint)
                                                                  : -1;
            if (at < 0) at = quant_nearest_packed(&packed, c->colour);
            c->cluster = at;
            ++lengths[at];
            ++total;
        });
        // Each node's run in table order, the last colour met first (the order
        // a list gets by pushing each colour at its front).
        uint32_t next[QV_QUANT_MAX_COLOURS];
        uint32_t first = 0;
        for (int i = 0; i < q->colour_count; ++i) {
            q->nodes[i].first = first;
            q->nodes[i].length = lengths[i];
            first += lengths[i];
            next[i] = first;
        }
        each_colour_in_table_order(q, [&](QVQuantColor* c) { q->order[--next[c->cluster]] = c; });
        measure_all(q, lengths, total);
    }
    std::free(nb.words);
}

// Distinct colours and pixels fed so far.
void fed_totals(const QVQuantizer* q, size_t* colours, int64_t* pixels) {
    *colours = 0;
    *pixels = 0;
    for (const QVQuantArena* block = q->arena; block != nullptr; block = block->next) {
        *colours += block->used;
        for (size_t i = 0; i < block->used; ++i) *pixels += block->entries[i].count;
    }
}

void split(QVQuantizer* q, int colours, bool refine_each, QVQuantSplits* record = nullptr) {
    if (colours > QV_QUANT_MAX_COLOURS) colours = QV_QUANT_MAX_COLOURS;
    bool stop = false;
    if (record != nullptr) {
        record->count = 0;
        fed_totals(q, &record->colours_fed, &record->pixels_fed);
    }
    if (q->colour_count == 0) {
        // Every colour in table order, the last met first.
        QVQuantNode* first = &q->nodes[0];
        const size_t total = colour_total(q);
        // The clusters' array, made once at its size (growing it while feeding
        // would leave its old copies as holes in the heap). Without it there is
        // no build: the quantizer keeps no clusters.
        if (!reserve_order(q, total)) {
            q->refined = 0;
            return;
        }
        first->first = 0;
        first->length = static_cast<uint32_t>(total);
        size_t at = total;
        each_colour_in_table_order(q, [&](QVQuantColor* c) { q->order[--at] = c; });
        measure_node(q, first);
        q->colour_count = 1;
        if (record != nullptr) {
            record->from[0] = 0;
            std::memcpy(record->from_mean[0], first->mean, sizeof first->mean);
            std::memcpy(record->to_mean[0], first->mean, sizeof first->mean);
            record->count = 1;
        }
        if (colours < 2) stop = true;
    }
    if (!stop) {
        for (int i = q->colour_count; i < colours; ++i) {
            double best_gain = 0;
            int j = 0;
            for (int k = 0; k < i; ++k) {
                if (q->nodes[k].gain >= best_gain) {
                    best_gain = q->nodes[k].gain;
                    j = k;
                }
            }
            QVQuantNode* from = &q->nodes[j];
            QVQuantNode* to = &q->nodes[i];
            // The colours before the cut go to the new node and the rest stay, each
            // part reversed (as a list walked and pushed at the front of two).
            QVQuantColor** run = q->order + from->first;
            const uint32_t length = from->length;
            const uint32_t cut = std::min(from->split, length);
            std::reverse(run, run + cut);
            std::reverse(run + cut, run + length);
            to->first = from->first;
            to->length = cut;
            from->first += cut;
            from->length = length - cut;
            measure_node(q, from);
            measure_node(q, to);
            q->colour_count = i + 1;
            if (record != nullptr) {
                record->from[i] = j;
                std::memcpy(record->from_mean[i], from->mean, sizeof from->mean);
                std::memcpy(record->to_mean[i], to->mean, sizeof to->mean);
                record->count = i + 1;
            }
            if (refine_each) refine(q, 1);
        }
    }
    q->refined = 0;
}

void ensure_refined(QVQuantizer* q) {
    if (!q->refined) refine(q, kRefineRounds);
}

uint8_t palette_byte(double v) {
    const double scaled = v * static_cast<double>(kPaletteScale);
    if (!(scaled > 0)) return 0;
    if (scaled >= 255) return 255;
    return static_cast<uint8_t>(scaled);
}

// ---- Mapping caches ------------------------------------------------------------
//
// A mapping of many pixels remembers what it found for the colours it met in a
// set-associative cache: a colour's set is one 64-byte line of slots, picked by
// a hash of its four bytes, and a colour new to its set comes in at the front,
// pushing out the one that came in longest ago. One line a look-up, and far
// fewer colours lost to a collision than with one slot a hash. The index of a
// pixel is a function of its colour, its dither position and the palette alone;
// the cache only spares searching for it again, so how many colours it keeps
// changes the time of a mapping, never its indices.

// One slot of nearest mapping; valid = 0: empty.
struct NearestSlot {
    uint32_t colour;
    uint8_t valid;
    uint8_t index;
    uint8_t unused[2];
};
static_assert(sizeof(NearestSlot) == 8, "eight slots a line");

// One slot of ordered dithering: an index per position, a bit per position, and
// the two entries the colour's dither amplitude comes from with a bit of its
// own, so that the other positions of a colour need not search for them again.
// valid_mask = 0: empty.
constexpr uint8_t kPairKnown = 1u << 4;

struct DitherSlot {
    uint32_t colour;
    uint8_t valid_mask;  // bits 0 to 3: index[position] holds; kPairKnown: near and far hold
    uint8_t index[4];
    uint8_t near, far;
    uint8_t unused[5];
};
static_assert(sizeof(DitherSlot) == 16, "four slots a line");

constexpr size_t kCacheLine = 64;

inline bool slot_used(const NearestSlot& s) {
    return s.valid != 0;
}
inline bool slot_used(const DitherSlot& s) {
    return s.valid_mask != 0;
}

// A cache of `sets` sets of kCacheLine bytes.
template <typename Slot>
struct ColourCache {
    static constexpr int kWays = static_cast<int>(kCacheLine / sizeof(Slot));
    void* block = nullptr;
    Slot* slots = nullptr;
    size_t sets = 0;

    // Zeroed sets, or none when memory is short (the mapping then goes without).
    // The block comes from calloc, whose large blocks are pages the system
    // zeroes when first touched: a mapping of few colours touches few of them.
    explicit ColourCache(size_t set_count) {
        if (set_count == 0) return;
        block = std::calloc(set_count + 1, kCacheLine);
        if (block == nullptr) return;
        const uintptr_t at =
            (reinterpret_cast<uintptr_t>(block) + kCacheLine - 1) & ~uintptr_t{kCacheLine - 1};
        slots = reinterpret_cast<Slot*>(at);
        sets = set_count;
    }
    ~ColourCache() { std::free(block); }
    ColourCache(const ColourCache&) = delete;
    ColourCache& operator=(const ColourCache&) = delete;

    explicit operator bool() const { return slots != nullptr; }

    // The slot of a colour: the one it has, or a new empty one (holding only the
    // colour) at the front of its set, the others moving back and the set's
    // oldest dropping out. Colours are looked for in the order they came in, so
    // the empty slots, which come last, are met only after every used one.
    Slot* set_of(uint32_t word) const {
        const uint32_t hash = word * 0x9E3779B1u;
        return slots + ((uint64_t{hash} * sets) >> 32) * kWays;
    }

    // Asks the memory for the set of a colour looked up soon.
    void prefetch(uint32_t word) const { __builtin_prefetch(set_of(word)); }

    Slot* find(uint32_t word) {
        Slot* set = set_of(word);
        const int way = first_match(set, word);
        if (way < kWays && slot_used(set[way])) return &set[way];
        std::memmove(set + 1, set, size_t(kWays - 1) * sizeof(Slot));
        set[0] = Slot{};
        set[0].colour = word;
        return set;
    }

    // The first way whose colour is `word` (kWays when none is).
    static int first_match(const Slot* set, uint32_t word) {
#if defined(__SSE2__)
        // Four 16-byte loads; a slot's colour is its first four bytes.
        const __m128i key = _mm_set1_epi32(static_cast<int>(word));
        const auto* line = reinterpret_cast<const __m128i*>(set);
        const auto lanes = [&](int part) {
            const __m128i equal = _mm_cmpeq_epi32(_mm_load_si128(line + part), key);
            return unsigned(_mm_movemask_ps(_mm_castsi128_ps(equal))) << (4 * part);
        };
        unsigned mask = lanes(0) | lanes(1) | lanes(2) | lanes(3);
        constexpr unsigned kColourLanes = sizeof(Slot) == 16 ? 0x1111u : 0x5555u;
        mask &= kColourLanes;
        if (mask == 0) return kWays;
        return std::countr_zero(mask) / static_cast<int>(sizeof(Slot) / 4);
#else
        for (int way = 0; way < kWays; ++way)
            if (set[way].colour == word) return way;
        return kWays;
#endif
    }
};

// Sets of the cache of a mapping on one thread. Their memory is that of the
// one-slot-a-hash caches they replace, whose slots were smaller: the sets are
// fewer. A mapping split over bands shares that memory out, each band's cache
// holding an equal part, so that splitting a mapping adds no cache memory.
constexpr size_t kNearestSets = 8192;
constexpr size_t kDitherSets = 12288;

// The two entries the dither amplitude of a colour p is measured between: its
// nearest entry and the entry on the other side of p (the nearest again when
// there is none).
void dither_pair(QVQuantGrid* grid, const QVQuantizer* q, const double p[4], int* near, int* far) {
    const int i = quant_grid_nearest(grid, p);
    const double* mi = q->nodes[i].mean;
    double t[4];
    for (int k = 0; k < 4; ++k) t[k] = p[k] - (mi[k] - p[k]) / 3;
    int j = quant_grid_nearest(grid, t);
    if (j == i) {
        for (int k = 0; k < 4; ++k) t[k] = p[k] - (mi[k] - p[k]) * 3;
        j = quant_grid_nearest(grid, t);
    }
    *near = i;
    *far = j;
}

// Per-channel dither amplitude from its two entries: their distance, scaled down.
void pair_amplitude(const QVQuantizer* q, int i, int j, double out[4]) {
    if (j != i) {
        const double* mi = q->nodes[i].mean;
        const double* mj = q->nodes[j].mean;
        for (int k = 0; k < 4; ++k) out[k] = std::fabs(mj[k] - mi[k]) * static_cast<double>(kDitherStrength);
    } else {
        for (int k = 0; k < 4; ++k) out[k] = 0;
    }
}

// The dither amplitude of a colour p, its entries taken from the slot when it
// holds them, else searched for (and kept in the slot when there is one).
// Returns the entry nearest to p.
int dither_amplitude(const QVQuantizer* q, QVQuantGrid* grid, DitherSlot* slot, const double p[4],
                     double out[4]) {
    int i, j;
    if (slot != nullptr && (slot->valid_mask & kPairKnown) != 0) {
        i = slot->near;
        j = slot->far;
    } else {
        dither_pair(grid, q, p, &i, &j);
        if (slot != nullptr) {
            slot->near = static_cast<uint8_t>(i);
            slot->far = static_cast<uint8_t>(j);
            slot->valid_mask = static_cast<uint8_t>(slot->valid_mask | kPairKnown);
        }
    }
    pair_amplitude(q, i, j, out);
    return i;
}

inline bool all_zero(const double v[4]) {
    return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
}

// The index of a pixel at a dither position that its slot does not hold yet:
// searched for and kept in the slot, with the entries of its amplitude. Without
// amplitude every position probes p itself (p + 0 is p), whose nearest entry is
// known already: every position takes it at once.
int dither_into_slot(const QVQuantizer* q, QVQuantGrid* grid, DitherSlot* slot, const uint8_t* px,
                     bool premultiply, int position) {
    double p[4];
    quantizer_convert(px, premultiply, p);
    double amplitude[4];
    const int near = dither_amplitude(q, grid, slot, p, amplitude);
    if (all_zero(amplitude)) {
        for (int k = 0; k < 4; ++k) slot->index[k] = static_cast<uint8_t>(near);
        slot->valid_mask = static_cast<uint8_t>(slot->valid_mask | 0xFu);
        return near;
    }
    double t[4];
    for (int k = 0; k < 4; ++k) t[k] = p[k] + amplitude[k] * kDitherMatrix[position];
    const int index = quant_grid_nearest(grid, t);
    slot->index[position] = static_cast<uint8_t>(index);
    slot->valid_mask = static_cast<uint8_t>(slot->valid_mask | (1u << position));
    return index;
}

// The index of a pixel at a dither position through its colour entry (null when
// the colour was not fed), which remembers the amplitude and the indices.
int dither_through_entry(const QVQuantizer* q, QVQuantGrid* grid, QVQuantColor* entry, const uint8_t* px,
                         bool premultiply, int position) {
    double p[4];
    quantizer_convert(px, premultiply, p);
    double amplitude[4];
    if (entry != nullptr && entry->dither_scale[0] >= 0) {
        std::memcpy(amplitude, entry->dither_scale, sizeof amplitude);
    } else {
        dither_amplitude(q, grid, nullptr, p, amplitude);
        if (entry != nullptr) std::memcpy(entry->dither_scale, amplitude, sizeof amplitude);
    }
    if (entry != nullptr && entry->dither_index[position] >= 0) return entry->dither_index[position];
    double t[4];
    for (int k = 0; k < 4; ++k) t[k] = p[k] + amplitude[k] * kDitherMatrix[position];
    const int index = quant_grid_nearest(grid, t);
    if (entry != nullptr) entry->dither_index[position] = index;
    return index;
}

// Small generator owned by one random-dither call.
struct XorShift32 {
    uint32_t state;
    explicit XorShift32(uint32_t seed) : state(seed != 0 ? seed : 0x6D2B79F5u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// ---- Mapping in bands -----------------------------------------------------------

// A mapping of at least this many pixels by a quantizer with threads to spare is
// split into bands of rows, one a thread.
constexpr size_t kBandedMapPixels = 262144;

// What the bands of one mapping share; each band reads it and writes only its
// own part of `out`. Bands touch no colour entry: the index of a pixel is a
// function of its colour, position and the palette alone, which the entries
// only remember, so a band computes what it needs itself.
struct MapBands {
    const QVQuantizer* q;
    const QVQuantPacked* packed;
    size_t width, height;
    const uint8_t* rgba;
    uint8_t* out;
    uint32_t bands;
};

// Pixels ahead whose cache set a mapping asks the memory for: the sets of a
// photograph's colours lie far apart, and would otherwise be waited for one
// after another.
constexpr size_t kPrefetchAhead = 8;

// Pixels from px on (at most `limit`) that each have the colour of the pixel
// `back` (1 or 2) before it, px being one of them: compared two at a time.
size_t repeat_run(const uint8_t* px, size_t limit, size_t back) {
    size_t k = 1;
    for (; k + 2 <= limit; k += 2) {
        uint64_t here, before;
        std::memcpy(&here, px + k * 4, 8);
        std::memcpy(&before, px + (k - back) * 4, 8);
        if (here != before) break;
    }
    while (k < limit && same_pixel(px + k * 4, px + (k - back) * 4)) ++k;
    return k;
}

// Ordered dithering of rows y0 to y1 through a cache (which may have no memory).
// A pixel of the colour two pixels to its left, or two rows above within these
// rows, has the same position and so the same index.
void map_ordered_rows(const QVQuantizer* q, QVQuantGrid* grid, ColourCache<DitherSlot>& cache, size_t width,
                      size_t y0, size_t y1, const uint8_t* rgba, uint8_t* out) {
    const bool premultiply = q->transparency != 0;
    const size_t row_bytes = width * 4;
    const size_t end = y1 * width;
    for (size_t y = y0; y < y1; ++y) {
        size_t o = y * width;
        const bool above = y >= y0 + 2;
        for (size_t x = 0; x < width; ++x, ++o) {
            const uint8_t* px = rgba + o * 4;
            if (x >= 2 && same_pixel(px, px - 8)) {
                // A run of pixels each the colour two before it takes the two
                // indices before it in turn.
                const size_t run = repeat_run(px, width - x, 2);
                const uint8_t pair[2] = {out[o - 2], out[o - 1]};
                for (size_t k = 0; k < run; ++k) out[o + k] = pair[k & 1];
                x += run - 1;
                o += run - 1;
                continue;
            }
            if (above && same_pixel(px, px - 2 * row_bytes)) {
                out[o] = out[o - 2 * width];
                continue;
            }
            const int position = static_cast<int>((x & 1) + 2 * (y & 1));
            if (!cache) {
                out[o] =
                    static_cast<uint8_t>(dither_through_entry(q, grid, nullptr, px, premultiply, position));
                continue;
            }
            if (o + kPrefetchAhead < end) cache.prefetch(pixel_word(px + kPrefetchAhead * 4));
            DitherSlot* slot = cache.find(pixel_word(px));
            out[o] = (slot->valid_mask & (1u << position)) != 0
                         ? slot->index[position]
                         : static_cast<uint8_t>(dither_into_slot(q, grid, slot, px, premultiply, position));
        }
    }
}

void map_ordered_band(void* context, uint32_t band) {
    const auto* m = static_cast<const MapBands*>(context);
    const size_t y0 = band_start(static_cast<uint32_t>(m->height), m->bands, band);
    const size_t y1 = band_start(static_cast<uint32_t>(m->height), m->bands, band + 1);
    QVQuantGrid grid;
    quant_grid_init(&grid, m->packed, true);
    ColourCache<DitherSlot> cache(kDitherSets / m->bands);
    map_ordered_rows(m->q, &grid, cache, m->width, y0, y1, m->rgba, m->out);
    quant_grid_release(&grid);
}

// Nearest mapping of pixels i0 to i1 through a cache (which may have no memory).
void map_nearest_run(const QVQuantizer* q, QVQuantGrid* grid, ColourCache<NearestSlot>& cache, size_t i0,
                     size_t i1, const uint8_t* rgba, uint8_t* out) {
    const bool premultiply = q->transparency != 0;
    for (size_t i = i0; i < i1; ++i) {
        const uint8_t* p = rgba + i * 4;
        if (i > i0 && same_pixel(p, p - 4)) {  // a run of the colour of the pixel before
            const size_t run = repeat_run(p, i1 - i, 1);
            std::memset(out + i, out[i - 1], run);
            i += run - 1;
            continue;
        }
        NearestSlot* slot = nullptr;
        if (cache) {
            if (i + kPrefetchAhead < i1) cache.prefetch(pixel_word(p + kPrefetchAhead * 4));
            slot = cache.find(pixel_word(p));
            if (slot->valid != 0) {
                out[i] = slot->index;
                continue;
            }
        }
        double c[4];
        quantizer_convert(p, premultiply, c);
        const int index = quant_grid_nearest(grid, c);
        out[i] = static_cast<uint8_t>(index);
        if (slot != nullptr) {
            slot->index = static_cast<uint8_t>(index);
            slot->valid = 1;
        }
    }
}

void map_nearest_band(void* context, uint32_t band) {
    const auto* m = static_cast<const MapBands*>(context);
    const size_t count = m->width;  // one row of `count` pixels, split into bands of pixels
    const size_t i0 = count * band / m->bands, i1 = count * (band + 1) / m->bands;
    QVQuantGrid grid;
    quant_grid_init(&grid, m->packed, true);
    ColourCache<NearestSlot> cache(kNearestSets / m->bands);
    map_nearest_run(m->q, &grid, cache, i0, i1, m->rgba, m->out);
    quant_grid_release(&grid);
}

// Bands for a mapping of `pixels` pixels: 1 when it stays on the calling thread.
uint32_t map_bands(const QVQuantizer* q, size_t pixels) {
    if (q->threads < 2 || pixels < kBandedMapPixels) return 1;
    return q->threads > QV_MOST_BANDS ? QV_MOST_BANDS : static_cast<uint32_t>(q->threads);
}

void map_dithered(QVQuantizer* q, size_t width, size_t height, const uint8_t* rgba, uint8_t* out,
                  bool ordered, uint32_t seed) {
    ensure_refined(q);
    release_sort_space(q);
    QVQuantPacked packed;
    pack_means(q, &packed);
    const size_t pixels = width * height;
    // Random positions come from one generator in pixel order: those stay whole.
    const uint32_t bands = ordered ? map_bands(q, pixels) : 1;
    if (bands > 1 && height >= bands) {
        MapBands m = {q, &packed, width, height, rgba, out, bands};
        run_bands(bands, map_ordered_band, &m);
        return;
    }
    // A large mapping remembers the colours it meets in a cache; a small one
    // (and one without memory for the cache) in the entries of the fed colours.
    const bool large = pixels >= QV_QUANT_CACHE_MIN_PIXELS;
    QVQuantGrid grid;
    quant_grid_init(&grid, &packed, large);
    ColourCache<DitherSlot> cache(large ? kDitherSets : 0);
    if (ordered) {
        if (cache) {
            map_ordered_rows(q, &grid, cache, width, 0, height, rgba, out);
        } else {
            const bool premultiply = q->transparency != 0;
            size_t o = 0;
            for (size_t y = 0; y < height; ++y) {
                for (size_t x = 0; x < width; ++x, ++o) {
                    const uint8_t* px = rgba + o * 4;
                    if (x >= 2 && same_pixel(px, px - 8)) {  // the same colour at the same position
                        out[o] = out[o - 2];
                        continue;
                    }
                    const int position = static_cast<int>((x & 1) + 2 * (y & 1));
                    out[o] = static_cast<uint8_t>(
                        dither_through_entry(q, &grid, lookup_pixel(q, px), px, premultiply, position));
                }
            }
        }
        quant_grid_release(&grid);
        return;
    }
    // A random position is drawn for every pixel, in pixel order.
    XorShift32 rng(seed);
    const bool premultiply = q->transparency != 0;
    for (size_t o = 0; o < pixels; ++o) {
        const uint8_t* px = rgba + o * 4;
        const int position = static_cast<int>(rng.next() >> 30);
        if (cache) {
            DitherSlot* slot = cache.find(pixel_word(px));
            out[o] = (slot->valid_mask & (1u << position)) != 0
                         ? slot->index[position]
                         : static_cast<uint8_t>(dither_into_slot(q, &grid, slot, px, premultiply, position));
        } else {
            out[o] = static_cast<uint8_t>(
                dither_through_entry(q, &grid, lookup_pixel(q, px), px, premultiply, position));
        }
    }
    quant_grid_release(&grid);
}

}  // namespace

extern "C" {

uint32_t quantizer_hash(uint32_t x) {
    for (int i = 0; i < 5; ++i) x -= (x >> 13) | (x << 19);
    return x & 0xFFFFu;
}

void quantizer_convert(const uint8_t rgba[4], bool premultiply, double out[4]) {
    out[0] = static_cast<float>(rgba[0]) / 255.0f * kWeightRed;
    out[1] = static_cast<float>(rgba[1]) / 255.0f * kWeightGreen;
    out[2] = static_cast<float>(rgba[2]) / 255.0f * kWeightBlue;
    out[3] = static_cast<float>(rgba[3]) / 255.0f * kWeightAlpha;
    if (premultiply) {
        out[0] *= out[3];
        out[1] *= out[3];
        out[2] *= out[3];
    }
}

// A mapping remembers in the colour entries the indices (and dither amplitudes)
// it found for the palette of that moment; a palette made or set afterwards
// must not find them.
static void forget_kept_indices(QVQuantizer* q) {
    if (q->indices_kept == 0) return;
    for (QVQuantArena* block = q->arena; block != nullptr; block = block->next) {
        for (size_t i = 0; i < block->used; ++i) {
            QVQuantColor* c = &block->entries[i];
            c->palette_index = -1;
            for (int k = 0; k < 4; ++k) {
                c->dither_scale[k] = -1;
                c->dither_index[k] = -1;
            }
        }
    }
    q->indices_kept = 0;
}

QVQuantizer* quantizer_create(void) {
    auto* q = static_cast<QVQuantizer*>(std::calloc(1, sizeof(QVQuantizer)));
    if (q == nullptr) return nullptr;
    q->bits_per_channel = 8;
    q->transparency = 1;
    q->threads = 1;
    return q;
}

void quantizer_disable_transparency(QVQuantizer* q) {
    q->transparency = 0;
}

void quantizer_set_threads(QVQuantizer* q, uint32_t threads) {
    q->threads = threads < 1 ? 1 : static_cast<int32_t>(threads > QV_MOST_BANDS ? QV_MOST_BANDS : threads);
}

void quantizer_destroy(QVQuantizer* q) {
    if (q == nullptr) return;
    for (QVQuantArena* block = q->arena; block != nullptr;) {
        QVQuantArena* older = block->next;
        std::free(block);
        block = older;
    }
    std::free(q->sort_scratch);
    std::free(q->order);
    std::free(q);
}

bool quantizer_maps_in_bands(const QVQuantizer* q, size_t pixels) {
    return map_bands(q, pixels) > 1;
}

void quantizer_forget_colours(QVQuantizer* q) {
    ensure_refined(q);
    // Only the buckets in use hold a chain: those are cleared, not the table.
    constexpr uint32_t kWords = QV_QUANT_BUCKETS / 64;
    for (uint32_t w = 0; w < kWords; ++w) {
        for (uint64_t bits = q->used_buckets[w]; bits != 0; bits &= bits - 1)
            q->buckets[w * 64 + static_cast<uint32_t>(std::countr_zero(bits))] = nullptr;
        q->used_buckets[w] = 0;
    }
    for (QVQuantArena* block = q->arena; block != nullptr;) {
        QVQuantArena* older = block->next;
        std::free(block);
        block = older;
    }
    q->arena = nullptr;
    q->arena_entries = 0;
    std::free(q->order);
    q->order = nullptr;
    q->order_capacity = 0;
    release_sort_space(q);
}

void quantizer_add(QVQuantizer* q, const uint8_t* rgba, size_t count) {
    const bool premultiply = q->transparency != 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + i * 4;
        const uint32_t bucket = quantizer_hash(pixel_word(p));
        QVQuantColor* c = find_colour(q, p, bucket);
        if (c != nullptr) {
            c->count += 1;
            continue;
        }
        c = arena_take(q);
        if (c == nullptr) return;  // out of memory: the rest of this call is dropped
        quantizer_convert(p, premultiply, c->colour);
        std::memcpy(c->rgba, p, 4);
        c->palette_index = -1;
        for (int k = 0; k < 4; ++k) {
            c->dither_scale[k] = -1;
            c->dither_index[k] = -1;
        }
        c->count = 1;
        c->cluster = -1;
        c->next_in_bucket = q->buckets[bucket];
        q->buckets[bucket] = c;
        q->used_buckets[bucket / 64] |= uint64_t{1} << (bucket % 64);
    }
}

void quantizer_build(QVQuantizer* q, int colours) {
    forget_kept_indices(q);
    split(q, colours, false);
}

void quantizer_build_refined(QVQuantizer* q, int colours) {
    forget_kept_indices(q);
    split(q, colours, true);
}

void quantizer_build_recorded(QVQuantizer* q, int colours, QVQuantSplits* out) {
    forget_kept_indices(q);
    if (q->colour_count != 0) {
        out->count = 0;
        split(q, colours, false);
        return;
    }
    split(q, colours, false, out);
}

bool quantizer_build_replayed(QVQuantizer* q, int colours, const QVQuantSplits* splits) {
    if (colours > QV_QUANT_MAX_COLOURS) colours = QV_QUANT_MAX_COLOURS;
    if (colours < 1) colours = 1;
    if (q->colour_count != 0 || splits->count < colours) return false;
    forget_kept_indices(q);
    size_t fed_colours;
    int64_t fed_pixels;
    fed_totals(q, &fed_colours, &fed_pixels);
    if (fed_colours != splits->colours_fed || fed_pixels != splits->pixels_fed) return false;
    std::memcpy(q->nodes[0].mean, splits->from_mean[0], sizeof q->nodes[0].mean);
    for (int i = 1; i < colours; ++i) {
        std::memcpy(q->nodes[splits->from[i]].mean, splits->from_mean[i], sizeof q->nodes[0].mean);
        std::memcpy(q->nodes[i].mean, splits->to_mean[i], sizeof q->nodes[0].mean);
    }
    q->colour_count = colours;
    q->refined = 0;
    return true;
}

void quantizer_get_palette(QVQuantizer* q, uint8_t* out, int colours) {
    if (colours > q->colour_count) colours = q->colour_count;
    ensure_refined(q);
    for (int i = 0; i < colours; ++i) {
        double r = q->nodes[i].mean[0];
        double g = q->nodes[i].mean[1];
        double b = q->nodes[i].mean[2];
        double a = q->nodes[i].mean[3];
        if (q->transparency == 1 && a != 0) {
            r /= a;
            g /= a;
            b /= a;
        }
        r /= static_cast<double>(kWeightRed);
        g /= static_cast<double>(kWeightGreen);
        b /= static_cast<double>(kWeightBlue);
        a /= static_cast<double>(kWeightAlpha);
        out[i * 4 + 0] = palette_byte(r);
        out[i * 4 + 1] = palette_byte(g);
        out[i * 4 + 2] = palette_byte(b);
        out[i * 4 + 3] = palette_byte(a);
    }
}

void quantizer_set_palette(QVQuantizer* q, const uint8_t* rgba, int colours) {
    if (colours < 0) colours = 0;
    if (colours > QV_QUANT_MAX_COLOURS) colours = QV_QUANT_MAX_COLOURS;
    forget_kept_indices(q);
    q->colour_count = colours;
    for (int i = 0; i < colours; ++i) {
        const uint8_t* p = rgba + i * 4;
        q->nodes[i].mean[0] = static_cast<float>(p[0]) * kWeightRed / kPaletteScale;
        q->nodes[i].mean[1] = static_cast<float>(p[1]) * kWeightGreen / kPaletteScale;
        q->nodes[i].mean[2] = static_cast<float>(p[2]) * kWeightBlue / kPaletteScale;
        q->nodes[i].mean[3] = static_cast<float>(p[3]) * kWeightAlpha / kPaletteScale;
    }
    q->refined = 1;
}

void quantizer_map_nearest(QVQuantizer* q, size_t count, const uint8_t* rgba, uint8_t* out) {
    ensure_refined(q);
    q->indices_kept = 1;
    release_sort_space(q);
    QVQuantPacked packed;
    pack_means(q, &packed);
    const uint32_t bands = map_bands(q, count);
    if (bands > 1) {
        MapBands m = {q, &packed, count, 1, rgba, out, bands};
        run_bands(bands, map_nearest_band, &m);
        return;
    }
    // A large mapping remembers the colours it meets in a cache; a small one
    // (and one without memory for the cache) in the entries of the fed colours.
    const bool large = count >= QV_QUANT_CACHE_MIN_PIXELS;
    QVQuantGrid grid;
    quant_grid_init(&grid, &packed, large);
    ColourCache<NearestSlot> cache(large ? kNearestSets : 0);
    if (cache) {
        map_nearest_run(q, &grid, cache, 0, count, rgba, out);
        quant_grid_release(&grid);
        return;
    }
    const bool premultiply = q->transparency != 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + i * 4;
        if (i > 0 && same_pixel(p, p - 4)) {  // the colour of the pixel before
            out[i] = out[i - 1];
            continue;
        }
        QVQuantColor* entry = lookup_pixel(q, p);
        int index;
        if (entry != nullptr && entry->palette_index >= 0) {
            index = entry->palette_index;
        } else {
            double c[4];
            quantizer_convert(p, premultiply, c);
            index = quant_grid_nearest(&grid, c);
            if (entry != nullptr) entry->palette_index = index;
        }
        out[i] = static_cast<uint8_t>(index);
    }
    quant_grid_release(&grid);
}

void quantizer_map_ordered(QVQuantizer* q, uint32_t width, uint32_t height, const uint8_t* rgba,
                           uint8_t* out) {
    q->indices_kept = 1;
    map_dithered(q, width, height, rgba, out, true, 0);
}

void quantizer_map_random(QVQuantizer* q, size_t count, const uint8_t* rgba, uint8_t* out, uint32_t seed) {
    q->indices_kept = 1;
    map_dithered(q, count, 1, rgba, out, false, seed);
}

int quantizer_nearest(const QVQuantizer* q, const double colour[4]) {
    return nearest(q, colour);
}

QVQuantColor* quantizer_lookup(const QVQuantizer* q, const uint8_t rgba[4]) {
    return lookup_pixel(q, rgba);
}

double quantizer_mean_error(const QVQuantizer* q) {
    if (q->colour_count == 0) return std::numeric_limits<double>::quiet_NaN();
    double error = 0;
    double count = 0;
    for (int i = 0; i < q->colour_count; ++i) {
        error += q->nodes[i].error;
        count += q->nodes[i].count;
    }
    return std::sqrt(error / count) * 256;
}

}  // extern "C"
