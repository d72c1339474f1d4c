/*
 * Checks validate_strategy, which takes raw bytes with their length and reports whether they form
 * an acceptable strategy. The tests start from the built-in strategy copied out as bytes, change a
 * length, a pointer or a few fields, and look at the verdict. The built-in block has to pass: if
 * it did not, the rejections of edited copies would show nothing about the edits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_internal.h"

namespace {

std::vector<uint8_t> builtin_bytes() {
    QVStrategy s;
    qv_default_strategy(&s);
    std::vector<uint8_t> b(sizeof s);
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

bool valid(const std::vector<uint8_t>& b) {
    QVStrategy out;
    return validate_strategy(b.data(), b.size(), &out);
}

}  // namespace

TEST(Strategy, BuiltInIs39BytesAndValid) {
    static_assert(sizeof(QVStrategy) == 39);
    auto b = builtin_bytes();
    // The FieldRules offsets count along this block: 54 stands at 12, 78 at 17, 47 at 24, 88 at
    // 31, and the three flags fill 36 to 38.
    const uint8_t expected[39] = {224, 192, 160, 128, 96, 64, 5, 8, 8, 5, 6, 16, 54, 65, 77, 89, 99, 78, 69, 61,
                                  86, 93, 97, 100, 47, 56, 65, 76, 86, 94, 100, 88, 92, 96, 99, 100, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b.data(), expected, 39));
    EXPECT_TRUE(valid(b));
}

TEST(Strategy, WrongLengthOrNullIsRejected) {
    auto b = builtin_bytes();
    QVStrategy out;
    std::vector<uint8_t> longer = b;
    longer.push_back(0);
    // The vector still holds 39 bytes here, and `longer` really holds 40, so the length argument
    // alone is wrong and neither call claims bytes that do not exist.
    EXPECT_FALSE(validate_strategy(b.data(), 38, &out));
    EXPECT_FALSE(validate_strategy(longer.data(), 40, &out));
    EXPECT_FALSE(validate_strategy(nullptr, 39, &out));
    EXPECT_FALSE(validate_strategy(b.data(), 39, nullptr));
}

// Each case edits the built-in block at an offset and says whether it must pass.
struct StrategyCase {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    bool passes;
};

TEST(Strategy, FieldRules) {
    const std::vector<StrategyCase> cases = {
        {"png budgets high", 0, {255, 254, 253, 252, 251, 64}, true},
        {"png budget 63", 0, {224, 192, 160, 128, 96, 63}, false},
        {"png budgets equal", 0, {224, 224, 160, 128, 96, 64}, false},
        {"gray balanced equal", 6, {8, 8}, false},
        {"gray extreme 4", 8, {4, 8}, false},
        {"portrait 24,1", 10, {24, 1}, true},
        {"portrait 0,1", 10, {0, 1}, false},
        {"webp budget 100", 12, {54, 65, 77, 89, 100}, false},
        {"webp budget 49", 12, {49, 65, 77, 89, 99}, false},
        {"jpeg balanced ends 99", 17, {78, 69, 61, 86, 93, 97, 99}, false},
        {"jpeg balanced 60", 17, {60, 69, 61, 86, 93, 97, 100}, false},
        {"jpeg compact 46", 24, {46, 56, 65, 76, 86, 94, 100}, false},
        {"jpeg compact ends 99", 24, {47, 56, 65, 76, 86, 94, 99}, false},
        {"jpeg fine low ladder", 31, {88, 89, 90, 91, 100}, true},
        {"jpeg fine 87", 31, {87, 92, 96, 99, 100}, false},
        {"jpeg fine two 100s", 31, {88, 100, 96, 99, 100}, false},
        {"chroma flags all set", 36, {1, 1, 1}, true},
        {"chroma flag 2", 36, {0, 2, 0}, false},
    };
    for (const auto& c : cases) {
        auto b = builtin_bytes();
        // Bytes outside the edit keep their built-in values, so the verdict depends on the edit
        // alone. Offset plus size must stay within 39; the chroma cases reach it exactly, 36 + 3.
        std::memcpy(b.data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.passes, valid(b)) << c.name;
    }
}

TEST(Strategy, RejectedBlockLeavesOutputUntouched) {
    auto b = builtin_bytes();
    b[0] = 10;
    QVStrategy out;
    // 0xAB (171) occurs nowhere in the edited block, so even one copied byte would show.
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_FALSE(validate_strategy(b.data(), b.size(), &out));
    const auto* raw = reinterpret_cast<const uint8_t*>(&out);
    for (size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(0xAB, raw[i]);
}
