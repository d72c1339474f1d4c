// Independent encodes of a ladder side by side, decided in the ladder's order.
//
// A search often tries a fixed list of candidates and takes the first that
// fits, or the smallest: each candidate's encode depends only on the image and
// its own settings, while the decision about it depends on the ones before.
// run_ladder runs the encodes on the threads the engine call has for them (its
// own first, then lent ones borrowed for the ladder's run, as run_bands does,
// also when they come idle while the ladder runs, as in a batch's tail) and
// makes every decision on the calling thread, in the ladder's order, so that
// the result is the one the candidates tried one after the other give.
//
// Encodes of candidates after the one that ends the ladder may have run (that
// is the cost of the speed: CPU time on threads the call would leave idle);
// with one thread the ladder is the plain loop and runs nothing beyond it.
#ifndef QV_SIDE_BY_SIDE_H
#define QV_SIDE_BY_SIDE_H

#include <stdbool.h>
#include <stdint.h>

/* The most candidates one ladder holds. */
#define QV_MOST_LADDER_JOBS 16

typedef struct QVLadder {
    /* Makes candidate `job`: may run on any thread and at the same time as other
       candidates; writes only that candidate's own result. */
    void (*encode)(void* context, uint32_t job);
    /* Judges candidate `job` once it is made: runs on the calling thread, for
       0, 1, 2, ... in turn; true ends the ladder (no later decision is made). */
    bool (*decide)(void* context, uint32_t job);
    void* context;
} QVLadder;

/* Runs the ladder of `jobs` candidates (0 to QV_MOST_LADDER_JOBS), at most
   `most_at_once` encodes in flight (1: one after the other). Returns the
   candidate whose decision ended the ladder, or `jobs` when none did. Later
   candidates may have been made or not: results the decisions did not take are
   the caller's to release. Every thread started is joined and every borrowed
   one given back before it returns. */
uint32_t run_ladder(uint32_t jobs, uint32_t most_at_once, const QVLadder* ladder);

/* How many encodes of `job_bytes` working memory each may be in flight at once,
   up to `wanted`, so that those beyond the first hold together at most `room`
   bytes and at most a quarter of the engine's memory budget (qv_memory_budget);
   at least 1. */
uint32_t ladder_width_for_memory(uint64_t job_bytes, uint64_t room, uint32_t wanted);

#endif /* QV_SIDE_BY_SIDE_H */
