// Ladders of independent encodes side by side (run_ladder): the decisions are
// those of the plain loop whatever the threads, the call never runs more
// threads than it has, and every borrowed thread comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "side_by_side.h"
#include "thread_allowance.h"

namespace {

// Lends `count` threads for the life of the object, then none.
struct Lending {
    explicit Lending(uint32_t count) { qv_set_lent_threads(count); }
    ~Lending() { qv_set_lent_threads(0); }
};

// A ladder of made-up candidate sizes judged as the searches judge theirs: the
// first of at most `target` bytes ends the ladder, otherwise the smallest is
// kept, the earlier one on a tie. A size of 0 is "nothing made".
struct FakeLadder {
    std::vector<size_t> sizes;
    size_t target = 0;
    // Encodes wait until this many are in flight at once (0: none wait), which
    // shows that they ran side by side without measuring any time.
    uint32_t meet = 0;
    uint32_t meet_from = 0;  // the first candidate that waits
    // Lends this many threads while candidate 0 is made (0: none), as a batch
    // whose other images finish while this one's ladder runs.
    uint32_t lend_during_first = 0;

    std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    uint32_t in_flight = 0;
    uint32_t most_in_flight = 0;
    bool met = false;
    std::vector<bool> made = std::vector<bool>(QV_MOST_LADDER_JOBS);
    std::vector<size_t> results = std::vector<size_t>(QV_MOST_LADDER_JOBS);
    std::vector<uint32_t> allowance_seen = std::vector<uint32_t>(QV_MOST_LADDER_JOBS);
    std::vector<uint32_t> decided;
    bool decided_elsewhere = false;
    int kept = -1;

    static void encode(void* context, uint32_t job) {
        auto* l = static_cast<FakeLadder*>(context);
        if (job == 0 && l->lend_during_first > 0) qv_set_lent_threads(l->lend_during_first);
        // Inside an encode the call's threads are taken: nothing more to borrow.
        const uint32_t allowance = engine_thread_allowance();
        const uint32_t borrowed = engine_borrow_threads(1);
        engine_give_back_threads(borrowed);
        std::unique_lock<std::mutex> hold(l->lock);
        l->allowance_seen[job] = allowance + borrowed;
        ++l->in_flight;
        if (l->in_flight > l->most_in_flight) l->most_in_flight = l->in_flight;
        if (l->meet > 0 && job >= l->meet_from && !l->met) {
            if (l->in_flight >= l->meet) {
                l->met = true;
                l->changed.notify_all();
            } else {
                // A safety net only: the helpers are started before any encode.
                l->changed.wait_for(hold, std::chrono::minutes(2), [&] { return l->met; });
            }
        }
        l->made[job] = true;
        l->results[job] = l->sizes[job];
        --l->in_flight;
    }

    static bool decide(void* context, uint32_t job) {
        auto* l = static_cast<FakeLadder*>(context);
        std::lock_guard<std::mutex> hold(l->lock);
        if (std::this_thread::get_id() != l->caller) l->decided_elsewhere = true;
        l->decided.push_back(job);
        const size_t size = l->results[job];
        if (size == 0) return false;
        if (size <= l->target) {
            l->kept = static_cast<int>(job);
            return true;
        }
        if (l->kept < 0 || size < l->sizes[l->kept]) l->kept = static_cast<int>(job);
        return false;
    }

    uint32_t run(uint32_t most_at_once) {
        const QVLadder ladder = {encode, decide, this};
        return run_ladder(static_cast<uint32_t>(sizes.size()), most_at_once, &ladder);
    }
};

}  // namespace

TEST(SideBySide, DecisionsFollowTheLadderWhateverTheThreads) {
    struct Case {
        std::vector<size_t> sizes;
        size_t target;
        uint32_t ended;  // the candidate that ends the ladder, or the count
        int kept;
    } cases[] = {
        {{90, 80, 30, 20}, 30, 2, 2},    // the first that fits wins, not the smallest
        {{25, 10, 5}, 30, 0, 0},         // the very first fits: nothing later is judged
        {{90, 70, 70, 80}, 30, 4, 1},    // none fits: the smallest, the earlier of a tie
        {{0, 60, 0, 60, 50}, 30, 5, 4},  // nothing made is passed over
        {{0, 0, 0}, 30, 3, -1},          // nothing at all
        {{40, 35, 30, 31, 29, 28, 27}, 30, 2, 2},
    };
    struct Threads {
        uint32_t own, lent, most_at_once;
    } threads[] = {{1, 0, 3}, {2, 0, 3}, {3, 0, 3}, {1, 1, 3}, {1, 2, 3}, {2, 4, 3}, {3, 0, 1}, {3, 2, 2}};
    for (const Case& c : cases) {
        for (const Threads& t : threads) {
            const Lending lending(t.lent);
            const EngineCallThreads call(t.own);
            const uint32_t width = std::min({t.own + t.lent, t.most_at_once, 3u});
            FakeLadder l;
            l.sizes = c.sizes;
            l.target = c.target;
            const uint32_t ended = l.run(t.most_at_once);
            const std::string where = "own " + std::to_string(t.own) + ", lent " + std::to_string(t.lent) +
                                      ", at once " + std::to_string(t.most_at_once) + ", first size " +
                                      std::to_string(c.sizes[0]);
            EXPECT_EQ(ended, c.ended) << where;
            EXPECT_EQ(l.kept, c.kept) << where;
            // Judged on the calling thread, in order, up to the one that ended it.
            std::vector<uint32_t> in_order;
            for (uint32_t j = 0; j < std::min<uint32_t>(c.ended + 1, c.sizes.size()); ++j)
                in_order.push_back(j);
            EXPECT_EQ(l.decided, in_order) << where;
            EXPECT_FALSE(l.decided_elsewhere) << where;
            // Never more encodes at once than the call has threads for.
            EXPECT_LE(l.most_in_flight, width) << where;
            for (uint32_t j = 0; j < c.sizes.size(); ++j) {
                if (!l.made[j]) continue;
                if (width > 1) {
                    EXPECT_EQ(l.allowance_seen[j], 1u) << where << ", candidate " << j;
                } else {
                    // One thread: the plain loop makes nothing past the end.
                    EXPECT_LE(j, c.ended) << where;
                }
            }
            for (uint32_t j = 0; j <= std::min<uint32_t>(c.ended, c.sizes.size() - 1); ++j)
                EXPECT_TRUE(l.made[j]) << where << ", candidate " << j;
            // Every borrowed thread is back, and the call's threads are its own again.
            EXPECT_EQ(engine_idle_lent_threads(), t.lent) << where;
            EXPECT_EQ(engine_own_threads(), t.own) << where;
        }
    }
}

// With threads for it, the encodes do run at once: each of the first ones waits
// until as many are in flight as the call has threads.
TEST(SideBySide, EncodesRunAtOnceOnOwnAndBorrowedThreads) {
    struct Threads {
        uint32_t own, lent;
    } threads[] = {{2, 0}, {3, 0}, {1, 2}, {2, 1}};
    for (const Threads& t : threads) {
        const Lending lending(t.lent);
        const EngineCallThreads call(t.own);
        FakeLadder l;
        l.sizes = {90, 80, 70, 60, 50};
        l.target = 10;
        l.meet = t.own + t.lent;
        EXPECT_EQ(l.run(QV_MOST_CALL_THREADS), 5u);
        EXPECT_TRUE(l.met) << t.own << "+" << t.lent;
        EXPECT_EQ(l.most_in_flight, t.own + t.lent) << t.own << "+" << t.lent;
        EXPECT_EQ(l.kept, 4);
        EXPECT_EQ(engine_idle_lent_threads(), t.lent);
    }
}

// Threads lent while the ladder runs take the candidates not yet begun.
TEST(SideBySide, ThreadsLentMidwayJoinTheLadder) {
    const Lending lending(0);
    const EngineCallThreads call(1);
    FakeLadder l;
    l.sizes = {90, 80, 70, 60};
    l.target = 10;
    l.lend_during_first = 2;
    l.meet = 2;  // two of the later candidates at once: the caller and a helper, or two helpers
    l.meet_from = 1;
    EXPECT_EQ(l.run(QV_MOST_CALL_THREADS), 4u);
    EXPECT_TRUE(l.met);
    EXPECT_EQ(l.kept, 3);
    EXPECT_EQ(l.decided, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(engine_idle_lent_threads(), 2u);
}

TEST(SideBySide, MemoryNarrowsTheLadder) {
    const uint64_t share = qv_memory_budget() / 4;
    const uint64_t mib = 1 << 20;
    struct Case {
        uint64_t job, room;
        uint32_t wanted, width;
    } cases[] = {
        {0, 0, 3, 3},                   // nothing held: as many as wanted
        {mib, 2 * mib, 3, 3},           // two beyond the first fit the room
        {mib, 2 * mib - 1, 3, 2},       // one does
        {mib, mib - 1, 3, 1},           // none does
        {mib, 9 * mib, 2, 2},           // never more than wanted
        {mib, 9 * mib, 1, 1},           //
        {mib, 9 * mib, 0, 1},           // at least one
        {share, UINT64_MAX, 3, 2},      // a quarter of the memory budget at most
        {share + 1, UINT64_MAX, 3, 1},  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ladder_width_for_memory(c.job, c.room, c.wanted), c.width) << c.job << " " << c.room;
    }
}
