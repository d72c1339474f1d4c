// Strategy files, build stamps and version labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_files.h"
#include "engine_internal.h"

using qvtest::strategy_file_bytes;
using qvtest::StrategyFileFields;

namespace {

// Differs from the built-in strategy in two places and still keeps the field rules, so a parse can
// accept it and a comparison can tell the two apart.
QVStrategy other_strategy() {
    QVStrategy s = qvtest::builtin_strategy();
    s.jpeg_full_chroma_first[1] = 1;
    s.png_budgets[0] = 255;
    return s;
}

bool same(const QVStrategy& a, const QVStrategy& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string label_of(uint32_t revision, const std::vector<uint8_t>* file, size_t size = 48) {
    // Filled with '#' instead of zeros, so the terminator has to come from the call. The vector is
    // exactly as long as the size passed on.
    std::vector<char> buf(size, '#');
    bool ok = qv_strategy_version_label(revision, file ? file->data() : nullptr, file ? file->size() : 0,
                                        buf.data(), buf.size());
    // Labels begin with 'V', so "<refused>" cannot be mistaken for one.
    return ok ? std::string(buf.data()) : "<refused>";
}

}  // namespace

TEST(StrategyFile, BothLayoutsParse) {
    StrategyFileFields f;
    f.revision = 7;
    f.parameters = other_strategy();
    QVStrategy out = qvtest::builtin_strategy();
    // The temporary vector lives until the end of the full expression, so its data pointer stays
    // valid during the call.
    EXPECT_EQ(7u, qv_parse_strategy_file(strategy_file_bytes(f).data(), 159, &out));
    EXPECT_TRUE(same(out, other_strategy()));

    // The stamp is 12 digits, year to minute, which accounts for the longer layout: 159 + 12 = 171
    // bytes.
    f.stamp = "202802291200";  // a leap day
    auto stamped = strategy_file_bytes(f);
    ASSERT_EQ(171u, stamped.size());
    // The first parse left the expected strategy in `out`; without this reset the last comparison
    // would pass even if the second parse wrote nothing.
    out = qvtest::builtin_strategy();
    EXPECT_EQ(7u, qv_parse_strategy_file(stamped.data(), stamped.size(), &out));
    EXPECT_TRUE(same(out, other_strategy()));
}

struct RefusedFile {
    const char* reason;
    std::vector<uint8_t> bytes;
};

TEST(StrategyFile, EachBrokenRuleRefusesTheFile) {
    // Each edit starts from fresh default fields, so no case inherits a broken value from another.
    auto with = [](auto edit) {
        StrategyFileFields f;
        edit(f);
        return strategy_file_bytes(f);
    };
    auto stamped = [&](const char* stamp) { return with([&](StrategyFileFields& f) { f.stamp = stamp; }); };
    // Cuts the default file or pads it with zeros, giving sizes one byte to either side of 159 and
    // 171.
    auto resized = [](size_t n) {
        auto b = strategy_file_bytes();
        b.resize(n, 0);
        return b;
    };
    const std::vector<RefusedFile> cases = {
        {"159 bytes with TORVIK02", with([](auto& f) { f.magic = "TORVIK02"; })},
        {"171 bytes with TORVIK01", with([](auto& f) {
             // The stamp makes the file 171 bytes long, while the magic is the one that belongs to
             // the 159-byte layout.
             f.stamp = "202612021958";
             f.magic = "TORVIK01";
         })},
        {"other magic", with([](auto& f) { f.magic = "TORVIK00"; })},
        {"158 bytes", resized(158)},
        {"160 bytes", resized(160)},
        {"170 bytes", resized(170)},
        {"172 bytes", resized(172)},
        {"empty", {}},
        {"stamp on 29 Feb of a common year", stamped("202602291200")},
        {"stamp year 2025 and month 13", stamped("202513312359")},
        {"stamp year before 2026", stamped("202512312359")},
        {"stamp month 0", stamped("202600101200")},
        {"stamp day 31 in April", stamped("202604311200")},
        {"stamp day 0", stamped("202601001200")},
        {"stamp hour 24", stamped("202601012400")},
        {"stamp minute 60", stamped("202601012360")},
        {"stamp not digits", stamped("2026-1-01120")},
        {"revision 0", with([](auto& f) { f.revision = 0; })},
        {"format version 2", with([](auto& f) { f.format_version = 2; })},
        {"format version 0", with([](auto& f) { f.format_version = 0; })},
        {"unnamed value 0", with([](auto& f) { f.unnamed_value = 0; })},
        {"parameter length 38", with([](auto& f) { f.parameter_length = 38; })},
        {"parameter length 40", with([](auto& f) { f.parameter_length = 40; })},
        {"balanced ladder ends in 99", with([](auto& f) { f.parameters.jpeg_balanced[6] = 99; })},
        {"chroma flag 2", with([](auto& f) { f.parameters.jpeg_full_chroma_first[2] = 2; })},
    };
    for (const auto& c : cases) {
        QVStrategy out = other_strategy();
        // 0 can stand for refusal without doubt, because a file that carries revision 0 is refused
        // as well.
        EXPECT_EQ(0u, qv_parse_strategy_file(c.bytes.data(), c.bytes.size(), &out)) << c.reason;
        EXPECT_TRUE(same(out, other_strategy())) << c.reason << ": output written";
    }
    auto good = strategy_file_bytes();
    QVStrategy out;
    // The length is right and only the pointer is null; the next call has a good file and only the
    // output is null.
    EXPECT_EQ(0u, qv_parse_strategy_file(nullptr, 159, &out));
    EXPECT_EQ(0u, qv_parse_strategy_file(good.data(), good.size(), nullptr));
}

TEST(StrategyFile, UnnamedValueNeedsOnlyOneNonZeroByte) {
    // Each value sets a different one of the four bytes, so a check that looked at a single byte
    // would refuse three of them.
    for (uint32_t v : {1u, 0x100u, 0x10000u, 0x1000000u}) {
        StrategyFileFields f;
        f.unnamed_value = v;
        QVStrategy out;
        EXPECT_EQ(1u, qv_parse_strategy_file(strategy_file_bytes(f).data(), 159, &out)) << v;
    }
}

TEST(BuildStamp, CalendarRules) {
    // The leap years follow the Gregorian rule: 2028 divides by 4, 2100 divides by 100 but not by
    // 400, and 2400 divides by 400. 202601010000 is the first minute accepted.
    struct Case {
        const char* stamp;
        bool valid;
    } cases[] = {
        {"202612021958", true},  {"202601010000", true},  {"202612312359", true},  {"202802291200", true},
        {"240002291200", true},  {"210002291200", false}, {"202602291200", false}, {"202602281200", true},
        {"202513312359", false}, {"202606311200", false}, {"202607311200", true},
    };
    for (const auto& c : cases) {
        // No length is passed, so the pointer must lead to 12 readable characters.
        EXPECT_EQ(c.valid, valid_build_stamp(reinterpret_cast<const uint8_t*>(c.stamp))) << c.stamp;
    }
    EXPECT_FALSE(valid_build_stamp(nullptr));
}

// The digits come from revision - 1: the last is its units, the middle its tens, and the first is
// 1 plus its hundreds. Revision 24 gives 23, so V1.2.3; revision 101 gives 100, so V2.0.0. The
// first number has no upper digit limit, as the largest uint32_t shows.
TEST(StrategyVersionLabel, RevisionsAndStamps) {
    EXPECT_EQ("V1.0.0.20261202.1958", label_of(1, nullptr));
    EXPECT_EQ("V1.0.1", label_of(2, nullptr));
    EXPECT_EQ("V1.1.0", label_of(11, nullptr));
    EXPECT_EQ("V1.9.9", label_of(100, nullptr));
    EXPECT_EQ("V2.0.0", label_of(101, nullptr));
    EXPECT_EQ("V42949673.9.4", label_of(4294967295u, nullptr));

    // A stamped file's own stamp wins, also for revision 1; an unstamped file of
    // revision 1 still shows the built-in one.
    StrategyFileFields f;
    f.revision = 1;
    f.stamp = "202703151402";
    auto stamped = strategy_file_bytes(f);
    EXPECT_EQ("V1.0.0.20270315.1402", label_of(1, &stamped));
    // The file itself says revision 1, yet the label shows 24: the number comes from the argument
    // and only the stamp from the file.
    EXPECT_EQ("V1.2.3.20270315.1402", label_of(24, &stamped));
    auto plain = strategy_file_bytes();
    EXPECT_EQ("V1.0.0.20261202.1958", label_of(1, &plain));
    EXPECT_EQ("V1.0.4", label_of(5, &plain));
}

// "V1.0.1" needs 6 characters and a terminator, so 7 bytes suffice and 6 do not. The stamped label
// has 20 characters and needs 21.
TEST(StrategyVersionLabel, BufferMustHoldLabelAndTerminator) {
    EXPECT_EQ("V1.0.1", label_of(2, nullptr, 7));
    EXPECT_EQ("<refused>", label_of(2, nullptr, 6));
    // Seven bytes would hold "V1.0.0", but a label that does not fit whole is refused, not
    // shortened to its number.
    EXPECT_EQ("<refused>", label_of(1, nullptr, 7));
    EXPECT_EQ("V1.0.0.20261202.1958", label_of(1, nullptr, 21));
    EXPECT_EQ("<refused>", label_of(1, nullptr, 20));
    EXPECT_EQ("<refused>", label_of(0, nullptr));

    char buf[8] = "keep";
    EXPECT_FALSE(qv_strategy_version_label(1, nullptr, 0, buf, sizeof buf));
    EXPECT_STREQ("keep", buf) << "a refused label leaves the buffer alone";
    // Revision 2 has a short label without a stamp, so these two calls fail on the zero size and
    // the null buffer alone.
    EXPECT_FALSE(qv_strategy_version_label(2, nullptr, 0, buf, 0));
    EXPECT_FALSE(qv_strategy_version_label(2, nullptr, 0, nullptr, 48));
}
