// Threads lent to the engine calls (qv_set_lent_threads): how a call counts,
// borrows and gives them back, and that a lent thread never changes an output.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "parallel_bands.h"
#include "test_files.h"
#include "thread_allowance.h"

namespace {

using qvtest::Owned;

// Lends `count` threads for the life of the object, then none.
struct Lending {
    explicit Lending(uint32_t count) { qv_set_lent_threads(count); }
    ~Lending() { qv_set_lent_threads(0); }
};

// Which threads ran the bands of one run_bands call.
struct BandThreads {
    std::mutex lock;
    std::vector<std::thread::id> of_band = std::vector<std::thread::id>(QV_MOST_BANDS);
    uint32_t idle_seen[QV_MOST_BANDS] = {};
};

void record_band(void* context, uint32_t band) {
    auto* t = static_cast<BandThreads*>(context);
    std::lock_guard<std::mutex> lock(t->lock);
    t->of_band[band] = std::this_thread::get_id();
    t->idle_seen[band] = engine_idle_lent_threads();
}

}  // namespace

TEST(ThreadLending, ACallCountsBorrowsAndGivesBackLentThreads) {
    // Outside a call nothing is lent to anyone.
    {
        const Lending lent(2);
        EXPECT_EQ(engine_thread_allowance(), 1u);
        EXPECT_EQ(engine_borrow_threads(2), 0u);
        EXPECT_EQ(engine_idle_lent_threads(), 2u);
    }
    struct Case {
        uint32_t own, lent, allowance;
    } cases[] = {{1, 0, 1}, {1, 1, 2}, {1, 2, 3}, {1, 9, 3}, {2, 5, 3}, {3, 4, 3}};
    for (const auto& c : cases) {
        const Lending lent(c.lent);
        const EngineCallThreads call(c.own);
        EXPECT_EQ(engine_thread_allowance(), c.allowance) << c.own << "+" << c.lent;
        // A scope that asks for all it was told keeps the call's own threads:
        // the lent ones stay lent, counted at every read.
        {
            const ThreadAllowance narrowed(engine_thread_allowance());
            EXPECT_EQ(engine_own_threads(), c.own);
            EXPECT_EQ(engine_thread_allowance(), c.allowance);
        }
        const uint32_t taken = engine_borrow_threads(2);
        EXPECT_EQ(taken, c.lent < 2 ? c.lent : 2u);
        EXPECT_EQ(engine_idle_lent_threads(), c.lent - taken);
        engine_give_back_threads(taken);
        EXPECT_EQ(engine_idle_lent_threads(), c.lent);
    }
    // Lowering the count while threads are borrowed: nothing idle until they are back.
    {
        qv_set_lent_threads(3);
        const EngineCallThreads call(1);
        const uint32_t taken = engine_borrow_threads(3);
        EXPECT_EQ(taken, 3u);
        qv_set_lent_threads(1);
        EXPECT_EQ(engine_idle_lent_threads(), 0u);
        EXPECT_EQ(engine_thread_allowance(), 1u);
        EXPECT_EQ(engine_borrow_threads(1), 0u);
        engine_give_back_threads(taken);
        EXPECT_EQ(engine_idle_lent_threads(), 1u);
        qv_set_lent_threads(0);
        EXPECT_EQ(engine_idle_lent_threads(), 0u);
    }
}

// A call of one thread runs its bands on lent threads while they last, the rest
// on its own thread, and every lent thread is idle again when run_bands returns.
TEST(ThreadLending, BandsRunOnBorrowedThreadsThatComeBack) {
    const std::thread::id caller = std::this_thread::get_id();
    for (uint32_t lent : {0u, 1u, 2u, 6u}) {
        const Lending lending(lent);
        const EngineCallThreads call(1);
        BandThreads t;
        run_bands(QV_MOST_BANDS, record_band, &t);
        const uint32_t threaded = lent < QV_MOST_BANDS - 1 ? lent : QV_MOST_BANDS - 1;
        std::set<std::thread::id> others;
        for (uint32_t b = 0; b < QV_MOST_BANDS; ++b) {
            if (b == 0 || b > threaded) {
                EXPECT_EQ(t.of_band[b], caller) << "band " << b << ", " << lent << " lent";
            } else {
                EXPECT_NE(t.of_band[b], caller) << "band " << b << ", " << lent << " lent";
                others.insert(t.of_band[b]);
            }
        }
        EXPECT_EQ(others.size(), threaded);
        // While the bands ran, the borrowed threads were not idle.
        EXPECT_EQ(t.idle_seen[0], lent - threaded);
        EXPECT_EQ(engine_idle_lent_threads(), lent);
    }
}

// Whatever is lent, every search gives the bytes it gives without, and so does a
// rendered page: on pictures large enough for banded mapping and banded
// acceptance sums.
TEST(ThreadLending, LentThreadsNeverChangeAnOutput) {
    const uint32_t w = 520, h = 512;  // 266,240 pixels: banded from 262,144 on
    std::vector<uint8_t> px = qvtest::grainy_rgba(w, h, 11, 6);
    const QVImage image{px.data(), w, h};
    QVStrategy strategy;
    qv_default_strategy(&strategy);
    const size_t original = size_t{w} * h * 3;
    struct Case {
        QVFormat output;
        QVQuality quality;
        uint32_t threads;
    } cases[] = {{QV_FORMAT_PNG, QV_QUALITY_BALANCED, 1},
                 {QV_FORMAT_PNG, QV_QUALITY_BALANCED, 2},
                 {QV_FORMAT_WEBP, QV_QUALITY_BALANCED, 1}};
    for (const auto& c : cases) {
        Owned alone(qv_encode(&image, QV_FORMAT_PNG, c.output, c.quality, nullptr, original, nullptr, 0,
                              c.threads, &strategy));
        ASSERT_GT(alone.size(), 0u);
        for (uint32_t lent : {2u}) {
            const Lending lending(lent);
            Owned helped(qv_encode(&image, QV_FORMAT_PNG, c.output, c.quality, nullptr, original, nullptr, 0,
                                   c.threads, &strategy));
            EXPECT_EQ(helped.bytes(), alone.bytes())
                << "output " << c.output << ", quality " << c.quality << ", " << c.threads << "+" << lent;
            EXPECT_EQ(engine_idle_lent_threads(), lent);
        }
    }
    // A rendered page: white paper with gray text.
    std::vector<uint8_t> page = qvtest::gray_text_page_rgba(w, h);
    const QVImage page_image{page.data(), w, h};
    Owned alone(qv_encode_page_png(&page_image, QV_QUALITY_BALANCED, nullptr, 0, &strategy));
    ASSERT_GT(alone.size(), 0u);
    const Lending lending(2);
    Owned helped(qv_encode_page_png(&page_image, QV_QUALITY_BALANCED, nullptr, 0, &strategy));
    EXPECT_EQ(helped.bytes(), alone.bytes()) << "page";
    EXPECT_EQ(engine_idle_lent_threads(), 2u);
}
