// This thread's allowance of threads for the engine call it runs (see
// thread_allowance.h).
#include "thread_allowance.h"

namespace {

thread_local uint32_t t_threads = 1;

}  // namespace

uint32_t engine_thread_allowance(void) {
    return t_threads;
}

ThreadAllowance::ThreadAllowance(uint32_t threads) : previous_(t_threads) {
    t_threads = threads < 1 ? 1 : threads;
}

ThreadAllowance::~ThreadAllowance() {
    t_threads = previous_;
}
