// Work split into bands that run side by side.
//
// For work whose result does not depend on how it is split (each band writes
// only its own part of the output, or sums that are added up exactly): band 0
// runs on the calling thread, every other band on a thread of its own
// (start_engine_thread). Inside an engine call only as long as the call has
// threads for it: first its own (engine_own_threads), then lent ones borrowed
// for the bands' run (engine_borrow_threads). A band without a thread, or whose thread cannot be
// started, runs on the calling thread after band 0. Every started thread is
// joined, and every borrowed one given back, before run_bands returns.
#ifndef QV_PARALLEL_BANDS_H
#define QV_PARALLEL_BANDS_H

#include <stdint.h>

/* The most bands run_bands takes: the engine's largest thread allowance. */
#define QV_MOST_BANDS 3

/* Runs body(context, band) for band 0 .. bands - 1 (bands is 1 to QV_MOST_BANDS). */
void run_bands(uint32_t bands, void (*body)(void* context, uint32_t band), void* context);

/* The first row of band `band` of `bands` over `rows` rows (band = bands gives rows). */
uint32_t band_start(uint32_t rows, uint32_t bands, uint32_t band);

#endif /* QV_PARALLEL_BANDS_H */
