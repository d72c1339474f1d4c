// This thread's allowance of threads for the engine call it runs, and the pool
// of threads lent to the engine (see thread_allowance.h).
#include "thread_allowance.h"

#include <atomic>
#include <mutex>

#include "qv_engine.h"

namespace {

thread_local uint32_t t_threads = 1;
thread_local bool t_in_call = false;
// Under a SoleThread: one thread, nothing borrowed.
thread_local bool t_sole = false;

// Lent threads not borrowed now. Lowering the count may take it below zero:
// nothing is borrowed then until enough has been given back.
std::atomic<int64_t> g_idle{0};
// The count last set, changed only under g_lending.
std::mutex g_lending;
uint32_t g_lent = 0;

uint32_t at_least_one(uint32_t threads) {
    return threads < 1 ? 1 : threads;
}

}  // namespace

extern "C" void qv_set_lent_threads(uint32_t count) {
    std::lock_guard<std::mutex> lock(g_lending);
    g_idle.fetch_add(int64_t{count} - int64_t{g_lent});
    g_lent = count;
}

uint32_t engine_own_threads(void) {
    return t_threads;
}

bool engine_call_running(void) {
    return t_in_call;
}

uint32_t engine_idle_lent_threads(void) {
    const int64_t idle = g_idle.load();
    return idle > 0 ? static_cast<uint32_t>(idle > UINT32_MAX ? UINT32_MAX : idle) : 0;
}

uint32_t engine_thread_allowance(void) {
    if (!t_in_call || t_sole || t_threads >= QV_MOST_CALL_THREADS) return t_threads;
    const uint32_t room = QV_MOST_CALL_THREADS - t_threads;
    const uint32_t idle = engine_idle_lent_threads();
    return t_threads + (idle < room ? idle : room);
}

uint32_t engine_borrow_threads(uint32_t wanted) {
    if (!t_in_call || t_sole || wanted == 0) return 0;
    int64_t idle = g_idle.load();
    while (idle > 0) {
        const int64_t take = idle < int64_t{wanted} ? idle : int64_t{wanted};
        if (g_idle.compare_exchange_weak(idle, idle - take)) return static_cast<uint32_t>(take);
    }
    return 0;
}

void engine_give_back_threads(uint32_t count) {
    if (count > 0) g_idle.fetch_add(int64_t{count});
}

ThreadAllowance::ThreadAllowance(uint32_t threads) : previous_(t_threads) {
    const uint32_t own = at_least_one(threads);
    t_threads = t_in_call && own > previous_ ? previous_ : own;
}

ThreadAllowance::~ThreadAllowance() {
    t_threads = previous_;
}

EngineCallThreads::EngineCallThreads(uint32_t threads) : previous_(t_threads), previous_in_call_(t_in_call) {
    t_threads = at_least_one(threads);
    t_in_call = true;
}

EngineCallThreads::~EngineCallThreads() {
    t_threads = previous_;
    t_in_call = previous_in_call_;
}

SoleThread::SoleThread() : previous_(t_threads), previous_sole_(t_sole) {
    t_threads = 1;
    t_sole = true;
}

SoleThread::~SoleThread() {
    t_threads = previous_;
    t_sole = previous_sole_;
}
