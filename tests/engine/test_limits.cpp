/*
 * Checks which image sizes are accepted and how large the memory budget is. Most expectations pass
 * the memory size in as an argument, so they hold on any machine; the public functions are then
 * compared with the same calculations fed with this machine's physical memory.
 */
#include <gtest/gtest.h>

#include <utility>

#include "engine_internal.h"

TEST(Limits, SidesAndPixelCount) {
    const uint64_t gib = 1ull << 30;
    struct Case {
        int64_t w, h;
        uint64_t memory;
        bool fits;
    } cases[] = {
        {1, 1, 16 * gib, true},
        {0, 10, 16 * gib, false},
        {10, -1, 16 * gib, false},
        {100000, 1, 16 * gib, true},
        {100001, 1, 16 * gib, false},
        {1, 100001, 16 * gib, false},
        // 10^9 pixels: inside 2^30-1, but needs 96,000,000,000 bytes of memory.
        {100000, 10000, 96000000000ull - 1, false},
        {100000, 10000, 96000000000ull, true},
        // 2^30 pixels breaks the absolute cap whatever the memory.
        {32768, 32768, 1ull << 50, false},
        // Unknown memory: 2 GiB / 96 pixels.
        {22369621, 1, 0, false},  // side too long anyway
        {4729, 4730, 0, true},    // 22,368,170 pixels
        {4730, 4730, 0, false},   // 22,372,900 pixels
    };
    // At 96 bytes a pixel, 16 GiB allows about 178.9 million pixels, so the rows using it are
    // decided by their sides alone.
    for (const auto& c : cases) {
        EXPECT_EQ(c.fits, image_fits_limits_for(c.w, c.h, c.memory))
            << c.w << "x" << c.h << " mem " << c.memory;
    }
}

TEST(Limits, MemoryBudget) {
    EXPECT_EQ(4ull << 30, memory_budget_for(16ull << 30));
    // Unknown memory counts as 2 GiB here too, and the budget is a quarter of it, as 4 GiB is of
    // 16.
    EXPECT_EQ(536870912ull, memory_budget_for(0));
    EXPECT_EQ(memory_budget_for(physical_memory_bytes()), qv_memory_budget());
    EXPECT_GT(physical_memory_bytes(), 0u);
}

TEST(Limits, PublicCheckIsTheMachinesLimits) {
    for (auto [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {0, 1}, {100001, 1}, {4000, 3000}, {60000, 60000}})
        EXPECT_EQ(image_fits_limits_for(w, h, physical_memory_bytes()), qv_image_fits_limits(w, h))
            << w << "x" << h;
    // 3.6 * 10^9 pixels exceed 2^30 - 1 on every machine, so this result can be fixed.
    EXPECT_FALSE(qv_image_fits_limits(60000, 60000));
}
