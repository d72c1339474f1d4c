// Ladders of independent encodes side by side (see side_by_side.h).
#include "side_by_side.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "qv_engine.h"
#include "thread_allowance.h"
#include "webp_encoder.h"

namespace {

// Encodes beyond the first in flight may hold at most this share (1/4) of the
// memory budget together.
constexpr uint64_t kSideBySideBudgetDivisor = 4;

// What the threads of one ladder share, under `lock`.
struct LadderRun {
    const QVLadder* ladder;
    uint32_t jobs;
    std::mutex lock;
    std::condition_variable made;  // signalled whenever a candidate is made
    uint32_t next = 0;             // the first candidate nobody has taken
    bool ended = false;            // a decision ended the ladder: take no more
    bool done[QV_MOST_LADDER_JOBS] = {};
};

// Takes the next candidate to make; false when there is none or the ladder ended.
bool take(LadderRun* run, uint32_t* job) {
    std::lock_guard<std::mutex> hold(run->lock);
    if (run->ended || run->next >= run->jobs) return false;
    *job = run->next++;
    return true;
}

void make(LadderRun* run, uint32_t job) {
    run->ladder->encode(run->ladder->context, job);
    {
        std::lock_guard<std::mutex> hold(run->lock);
        run->done[job] = true;
    }
    run->made.notify_all();
}

// A helper thread: makes candidates until none is left.
void helper(void* context) {
    auto* run = static_cast<LadderRun*>(context);
    uint32_t job = 0;
    while (take(run, &job)) make(run, job);
}

// The calling thread: decides every candidate in order as soon as it is made,
// and makes candidates itself while it waits for the next one to decide.
uint32_t decide_in_order(LadderRun* run) {
    const QVLadder* ladder = run->ladder;
    for (uint32_t decided = 0; decided < run->jobs; ++decided) {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(run->lock);
                if (run->done[decided]) break;
                if (run->next >= run->jobs) {
                    run->made.wait(hold, [&] { return run->done[decided]; });
                    break;
                }
            }
            uint32_t job = 0;
            if (take(run, &job)) make(run, job);
        }
        if (ladder->decide(ladder->context, decided)) {
            std::lock_guard<std::mutex> hold(run->lock);
            run->ended = true;
            return decided;
        }
    }
    return run->jobs;
}

}  // namespace

uint32_t run_ladder(uint32_t jobs, uint32_t most_at_once, const QVLadder* ladder) {
    if (jobs > QV_MOST_LADDER_JOBS) jobs = QV_MOST_LADDER_JOBS;
    uint32_t width = most_at_once < jobs ? most_at_once : jobs;
    if (width > QV_MOST_CALL_THREADS) width = QV_MOST_CALL_THREADS;
    // Threads beside the caller's: the call's own, then borrowed ones. Outside
    // an engine call there are none (a ladder's width is the call's to give).
    const uint32_t own = engine_call_running() ? engine_own_threads() : 1;
    const uint32_t own_used = width < 1 ? 1 : (own < width ? own : width);
    uint32_t borrowed = width > own_used ? engine_borrow_threads(width - own_used) : 0;
    uint32_t helpers = own_used + borrowed - 1;
    if (ladder->begin != nullptr && !ladder->begin(ladder->context, helpers + 1) && helpers > 0) {
        // Refused side by side: one after the other.
        engine_give_back_threads(borrowed);
        borrowed = 0;
        helpers = 0;
        ladder->begin(ladder->context, 1);
    }

    if (helpers == 0) {
        // One thread: the plain loop, each candidate made only when its turn comes.
        for (uint32_t job = 0; job < jobs; ++job) {
            ladder->encode(ladder->context, job);
            if (ladder->decide(ladder->context, job)) return job;
        }
        return jobs;
    }

    LadderRun run;
    run.ladder = ladder;
    run.jobs = jobs;
    QVThreadCall calls[QV_MOST_CALL_THREADS];
    pthread_t threads[QV_MOST_CALL_THREADS];
    bool started[QV_MOST_CALL_THREADS] = {};
    for (uint32_t t = 0; t < helpers; ++t) {
        calls[t] = QVThreadCall{helper, &run};
        started[t] = start_engine_thread(&threads[t], &calls[t]);
    }
    uint32_t ended = 0;
    {
        // The call's threads are all at work: work this thread splits into
        // bands stays on it.
        const SoleThread sole;
        ended = decide_in_order(&run);
    }
    for (uint32_t t = 0; t < helpers; ++t) {
        if (started[t]) pthread_join(threads[t], nullptr);
    }
    engine_give_back_threads(borrowed);
    return ended;
}

uint32_t ladder_width_for_memory(uint64_t job_bytes, uint64_t room, uint32_t wanted) {
    if (wanted <= 1 || job_bytes == 0) return wanted < 1 ? 1 : wanted;
    const uint64_t budget_share = qv_memory_budget() / kSideBySideBudgetDivisor;
    if (room > budget_share) room = budget_share;
    const uint64_t beyond_first = room / job_bytes;
    const uint64_t width = beyond_first + 1;
    return width < wanted ? static_cast<uint32_t>(width) : wanted;
}
