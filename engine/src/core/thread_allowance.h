// The threads the engine call running on this thread may use for one image.
//
// qv_encode receives a thread allowance (1 to 3) for the image it encodes. The
// searches pass it on explicitly where the allowance changes what they make
// (the lossless PNG jobs, the balanced WebP search); work whose result does not
// depend on how it is split, such as mapping a palette image or summing the
// acceptance test, reads it from here instead, so that a batch of one image
// can split that work over its threads. The slot is thread-local: threads the
// engine starts see 1, so they never start threads of their own.
#ifndef QV_THREAD_ALLOWANCE_H
#define QV_THREAD_ALLOWANCE_H

#include <stdint.h>

/* Threads the current engine call of this thread may use; 1 outside a call. */
uint32_t engine_thread_allowance(void);

#ifdef __cplusplus
/* Sets this thread's allowance for the life of the object, then restores it. */
class ThreadAllowance {
  public:
    explicit ThreadAllowance(uint32_t threads);
    ~ThreadAllowance();
    ThreadAllowance(const ThreadAllowance&) = delete;
    ThreadAllowance& operator=(const ThreadAllowance&) = delete;

  private:
    uint32_t previous_;
};
#endif

#endif /* QV_THREAD_ALLOWANCE_H */
