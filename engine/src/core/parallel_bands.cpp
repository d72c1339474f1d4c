// Bands of work side by side (see parallel_bands.h).
#include "parallel_bands.h"

#include <pthread.h>

#include "thread_allowance.h"
#include "webp_encoder.h"

namespace {

// Hands each threaded band to run_band through a BandCall that holds the body, its context and the
// band number. These records live on the stack of run_bands, so the joins must come before it
// returns.
struct BandCall {
    void (*body)(void*, uint32_t);
    void* context;
    uint32_t band;
};

void run_band(void* call) {
    auto* c = static_cast<BandCall*>(call);
    c->body(c->context, c->band);
}

static_assert(QV_MOST_BANDS <= QV_MOST_CALL_THREADS, "a band a thread");

}  // namespace

void run_bands(uint32_t bands, void (*body)(void*, uint32_t), void* context) {
    if (bands < 1) bands = 1;
    if (bands > QV_MOST_BANDS) bands = QV_MOST_BANDS;
    // Threads for bands 1 .. bands - 1: the call's own, then borrowed ones.
    // Outside an engine call the caller has chosen the bands itself.
    const uint32_t own = engine_call_running() ? engine_own_threads() : bands;
    const uint32_t own_bands = own < bands ? own : bands;
    // With 3 bands and 1 own thread, 2 are asked for; if 1 is lent, threaded is 2, band 1 gets a
    // thread and band 2 runs on the caller.
    const uint32_t borrowed = engine_borrow_threads(bands - own_bands);
    const uint32_t threaded = own_bands + borrowed;
    BandCall calls[QV_MOST_BANDS];
    QVThreadCall thread_calls[QV_MOST_BANDS];
    pthread_t threads[QV_MOST_BANDS];
    bool started[QV_MOST_BANDS] = {};
    for (uint32_t b = 1; b < threaded; ++b) {
        calls[b] = BandCall{body, context, b};
        thread_calls[b] = QVThreadCall{run_band, &calls[b]};
        started[b] = start_engine_thread(&threads[b], &thread_calls[b]);
    }
    body(context, 0);
    for (uint32_t b = 1; b < bands; ++b) {
        if (!started[b]) body(context, b);
    }
    for (uint32_t b = 1; b < bands; ++b) {
        if (started[b]) pthread_join(threads[b], nullptr);
    }
    engine_give_back_threads(borrowed);
}

uint32_t band_start(uint32_t rows, uint32_t bands, uint32_t band) {
    if (bands == 0) return 0;
    // The 64-bit product keeps rows * band from wrapping. For 10 rows in 3 bands the starts are 0,
    // 3 and 6, and band 3 gives the end, 10.
    return static_cast<uint32_t>(uint64_t{rows} * band / bands);
}
