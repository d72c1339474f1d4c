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

// The helper threads of one ladder: started on the call's own threads first,
// then on lent ones, joined (and the lent ones given back) when it goes away.
class Helpers {
  public:
    Helpers(LadderRun* run, uint32_t most) : run_(run), most_(most) {}
    ~Helpers() {
        for (uint32_t t = 0; t < count_; ++t) pthread_join(threads_[t], nullptr);
        engine_give_back_threads(borrowed_);
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    // Starts helpers on up to `own` of the call's own threads.
    void start_own(uint32_t own) {
        while (own > 0 && count_ < most_ && start()) --own;
    }

    // Starts helpers on lent threads idle now, while candidates are left to make.
    void start_lent() {
        while (count_ < most_ && untaken()) {
            if (engine_borrow_threads(1) == 0) return;
            if (!start()) {
                engine_give_back_threads(1);
                return;
            }
            ++borrowed_;
        }
    }

    uint32_t count() const { return count_; }

  private:
    bool untaken() {
        std::lock_guard<std::mutex> hold(run_->lock);
        return !run_->ended && run_->next < run_->jobs;
    }

    bool start() {
        calls_[count_] = QVThreadCall{helper, run_};
        if (!start_engine_thread(&threads_[count_], &calls_[count_])) return false;
        ++count_;
        return true;
    }

    LadderRun* run_;
    uint32_t most_;
    uint32_t count_ = 0;
    uint32_t borrowed_ = 0;
    QVThreadCall calls_[QV_MOST_CALL_THREADS];
    pthread_t threads_[QV_MOST_CALL_THREADS];
};

// The calling thread: decides every candidate in order as soon as it is made,
// and makes candidates itself while it waits for the next one to decide. With
// no helper it makes each candidate when its turn comes, as the plain loop does.
uint32_t decide_in_order(LadderRun* run, Helpers* helpers) {
    const QVLadder* ladder = run->ladder;
    for (uint32_t decided = 0; decided < run->jobs; ++decided) {
        for (;;) {
            helpers->start_lent();
            {
                std::unique_lock<std::mutex> hold(run->lock);
                if (run->done[decided]) break;
                if (run->next >= run->jobs) {
                    run->made.wait(hold, [&] { return run->done[decided]; });
                    break;
                }
            }
            uint32_t job = 0;
            if (!take(run, &job)) continue;
            if (helpers->count() > 0) {
                // The call's threads are at work beside this one: work this
                // encode splits into bands stays on this thread.
                const SoleThread sole;
                make(run, job);
            } else {
                make(run, job);
            }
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
    if (width < 1) width = 1;
    LadderRun run;
    run.ladder = ladder;
    run.jobs = jobs;
    uint32_t ended = jobs;
    {
        // Helpers beside the calling thread: on the call's own threads, and on
        // lent ones while it may borrow (inside an engine call, not under a
        // SoleThread). Outside a call there are none.
        Helpers helpers(&run, width - 1);
        const uint32_t own = engine_call_running() ? engine_own_threads() : 1;
        helpers.start_own(own - 1);
        ended = decide_in_order(&run, &helpers);
    }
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
