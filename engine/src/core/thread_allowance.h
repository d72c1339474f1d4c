// The threads the engine call running on this thread may use for one image.
//
// qv_encode receives a thread allowance (1 to 3) for the image it encodes. The
// searches pass it on explicitly where the allowance changes what they make
// (the lossless PNG jobs, the balanced WebP search); work whose result does not
// depend on how it is split, such as mapping a palette image or summing the
// acceptance test, reads it from here instead, so that a batch of one image
// can split that work over its threads. The slot is thread-local: threads the
// engine starts see 1, so they never start threads of their own.
//
// On top of its own threads a call may use threads the process lends to the
// engine (qv_set_lent_threads): engine_thread_allowance counts those that are
// idle now, and run_bands borrows them for the bands it cannot run on the
// call's own threads, giving them back when the bands end. Only work split in
// bands uses them, so what a call makes never depends on them.
#ifndef QV_THREAD_ALLOWANCE_H
#define QV_THREAD_ALLOWANCE_H

#include <stdbool.h>
#include <stdint.h>

/* The most threads one engine call uses, its own and lent ones together. */
#define QV_MOST_CALL_THREADS 3

/* Threads the current engine call of this thread may use now: its own, plus the
   lent threads idle at this moment, at most QV_MOST_CALL_THREADS; 1 outside a call
   and under a SoleThread. */
uint32_t engine_thread_allowance(void);

/* The current call's own threads (1 outside a call), lent ones not counted. */
uint32_t engine_own_threads(void);

/* True while this thread runs a qv_encode call (EngineCallThreads). */
bool engine_call_running(void);

/* Takes up to `wanted` idle lent threads for the current call and returns how
   many it took (0 outside a qv_encode call and under a SoleThread); each one
   goes back through engine_give_back_threads. */
uint32_t engine_borrow_threads(uint32_t wanted);
void engine_give_back_threads(uint32_t count);

/* Lent threads not borrowed at this moment (0 while borrowings exceed a lowered count). */
uint32_t engine_idle_lent_threads(void);

#ifdef __cplusplus
/* Sets this thread's own allowance for the life of the object, then restores it.
   Inside an engine call it only narrows: a scope asking for more threads than
   the call has keeps the call's own count (lent threads are added on top at
   every read, never turned into own ones). */
class ThreadAllowance {
  public:
    explicit ThreadAllowance(uint32_t threads);
    ~ThreadAllowance();
    ThreadAllowance(const ThreadAllowance&) = delete;
    ThreadAllowance& operator=(const ThreadAllowance&) = delete;

  private:
    uint32_t previous_;
};

/* One engine call on this thread: its own threads, and the right to borrow lent
   ones, for the life of the object. */
class EngineCallThreads {
  public:
    explicit EngineCallThreads(uint32_t threads);
    ~EngineCallThreads();
    EngineCallThreads(const EngineCallThreads&) = delete;
    EngineCallThreads& operator=(const EngineCallThreads&) = delete;

  private:
    uint32_t previous_;
    bool previous_in_call_;
};

/* This thread runs one of several jobs of its call side by side (run_ladder):
   for the life of the object its allowance is 1 and it borrows no lent threads,
   so that the jobs together never use more threads than the call has. */
class SoleThread {
  public:
    SoleThread();
    ~SoleThread();
    SoleThread(const SoleThread&) = delete;
    SoleThread& operator=(const SoleThread&) = delete;

  private:
    uint32_t previous_;
    bool previous_sole_;
};
#endif

#endif /* QV_THREAD_ALLOWANCE_H */
