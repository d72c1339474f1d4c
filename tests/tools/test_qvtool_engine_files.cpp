// qvtool strategy / package / selftest, run as a program.
#include <gtest/gtest.h>

#include <string>

#include "engine_files.h"
#include "engine_internal.h"
#include "run_program.h"
#include "test_files.h"

namespace {

using qvtest::ProgramRun;

// qvtool with the arguments split at spaces (TempDir paths hold none).
ProgramRun qvtool(const std::string& args) { return qvtest::run_built("qvtool", args); }

}  // namespace

// One field set is changed step by step, so each file keeps the earlier changes: the revision 0
// file still carries the second stamp.
TEST(QvtoolStrategy, PrintsRevisionAndLabelOrTheRejection) {
    qvtest::TempDir dir;
    qvtest::StrategyFileFields f;
    qvtest::write_file(dir.file("first.bin"), qvtest::strategy_file_bytes(f));
    // The expected label counts from the revision less one: 12 gives 11, shown as 1.1 after V1,
    // and revision 1 gives 0.0. The stamp follows, split into eight digits and four.
    f.revision = 12;
    f.stamp = "202701020304";
    qvtest::write_file(dir.file("stamped.bin"), qvtest::strategy_file_bytes(f));
    f.revision = 0;
    qvtest::write_file(dir.file("revision0.bin"), qvtest::strategy_file_bytes(f));
    auto longer = qvtest::strategy_file_bytes(f);
    // Adds one zero byte to the 171 of a strategy file. The revision is still 0 here, yet the
    // expected message names the length, so the length has to be judged first.
    longer.resize(172);
    qvtest::write_file(dir.file("longer.bin"), longer);

    ProgramRun r = qvtool("strategy " + dir.file("first.bin"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("revision=1 label=V1.0.0.20261202.1958\n", r.out);
    r = qvtool("strategy " + dir.file("stamped.bin"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("revision=12 label=V1.1.1.20270102.0304\n", r.out);
    r = qvtool("strategy " + dir.file("revision0.bin"));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("rejected: not a valid strategy file (171 bytes)\n", r.out);
    r = qvtool("strategy " + dir.file("longer.bin"));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("rejected: longer than 171 bytes\n", r.out);
    EXPECT_EQ(1, qvtool("strategy " + dir.file("missing.bin")).status);
}

// The two good packages differ in layout: layout 2 shows the stamp in its label and starts the
// payload at 175, layout 1 shows no stamp although the field is still set, and starts at 163. The
// gap of 12 is the length of the stamp.
TEST(QvtoolPackage, PrintsPlatformAndPayloadOrTheRejection) {
    qvtest::TempDir dir;
    qvtest::EnginePackageFields f;
    f.revision = 3;
    f.layout = 2;
    f.stamp = "202612241800";
    qvtest::write_file(dir.file("linux.pkg"), qvtest::engine_package_bytes(f));
    f.platform = QV_PLATFORM_WINDOWS_X64;
    f.layout = 1;
    f.payload = qvtest::windows_x64_payload(600);
    qvtest::write_file(dir.file("windows.pkg"), qvtest::engine_package_bytes(f));
    // 600 + 163 is the whole file of 763 bytes; less 124 that leaves 639, and the last + 1 makes
    // the stated length one too many.
    f.body_length = 600 + 163 - 124 + 1;
    qvtest::write_file(dir.file("broken.pkg"), qvtest::engine_package_bytes(f));

    ProgramRun r = qvtool("package " + dir.file("linux.pkg"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(
        "revision=3 label=V1.0.2.20261224.1800 platform=3 (linux-x64) payload_offset=175 payload_size=1024\n",
        r.out);
    r = qvtool("package " + dir.file("windows.pkg"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("revision=3 label=V1.0.2 platform=2 (windows-x64) payload_offset=163 payload_size=600\n",
              r.out);
    r = qvtool("package " + dir.file("broken.pkg"));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("rejected: not a valid engine package for any platform (763 bytes)\n", r.out);
}

// Holds for either outcome: the program has to report whatever engine_self_test returns in this
// process.
TEST(QvtoolSelftest, ExitStatusFollowsTheEngineSelfTest) {
    ProgramRun r = qvtool("selftest");
    const bool passes = engine_self_test();
    EXPECT_EQ(passes ? 0 : 1, r.status);
    EXPECT_EQ(passes ? "selftest: ok\n" : "selftest: failed\n", r.out);
}
