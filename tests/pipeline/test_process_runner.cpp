// The child-process runner, the engine's capability probes with their cache and
// the failed set, run against the stand-in engine executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ChildProcess.h"
#include "EngineJob.h"
#include "engine_fixture.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// Runs real child processes through runChildProcess, EngineJob's capability probes and its job
// folders. Each TestEngine is an executable placed in the fixture's folder; its control lines
// choose how it answers, and it records each run so that a test can read back arguments,
// environment and descriptors. Most checks come in pairs: the returned bool, then a look for
// zombies or a surviving grandchild. The probe answers and failure marks outlive a single call and
// are looked up by executable path, so tests tell engines apart by name.
class ChildProcessTest : public ::testing::Test {
  protected:
    qvtest::TempDir dir;
};

}  // namespace

TEST_F(ChildProcessTest, ChildGetsTwoEntryEnvironmentNullStreamsNoOtherDescriptorsAndItsOwnGroup) {
    qvtest::TestEngine engine(dir.path(), "engine");
    std::string work = dir.file("work");
    ASSERT_EQ(0, mkdir(work.c_str(), 0700));
    // A descriptor of ours that would leak into a child unless every other one is closed.
    int leaked = open(dir.file("open-file").c_str(), O_WRONLY | O_CREAT, 0600);
    // 0 to 2 are the standard streams, which the child gets anew; only a higher number can show a
    // leak.
    ASSERT_GE(leaked, 3);

    // The argument with a space and the empty one must arrive as they are, which they would not if
    // a shell split the command line.
    EXPECT_TRUE(runChildProcess(engine.path(), {"--self-test", "two words", ""}, work, 15.0, false));
    close(leaked);

    auto runs = engine.runs();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ((std::vector<std::string>{"--self-test", "two words", ""}), runs[0].arguments);
    EXPECT_EQ(work, runs[0].workingFolder);
    // The whole list is compared, so a variable inherited from the test process would fail here.
    EXPECT_EQ((std::vector<std::string>{"LANG=zh_CN.UTF-8", "TMPDIR=" + work}), runs[0].environment);
    std::vector<std::string> fds = runs[0].descriptors;
    // The order in which descriptors are listed carries no meaning, so they are sorted before the
    // comparison.
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ((std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}), fds);
    EXPECT_TRUE(runs[0].leadsProcessGroup);
    EXPECT_TRUE(qvtest::zombieChildren().empty());
}

TEST_F(ChildProcessTest, OnlyANormalExitWithStatusZeroCounts) {
    std::string work = dir.path();
    qvtest::write_file(dir.file("not-executable"), {'#', '!'});
    struct Case {
        const char* name;
        std::vector<std::string> control;
        std::vector<std::string> arguments;
        bool expected;
    } cases[] = {
        {"self-test passes", {}, {"--self-test"}, true},
        {"self-test fails", {"selftest fail"}, {"--self-test"}, false},
        {"probe answered yes", {"probe --psd-composite-v1 yes"}, {"--psd-composite-v1"}, true},
        {"flag it does not know", {}, {"--unknown"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The number gives each case its own engine, so control lines and recorded runs of one
        // case do not reach the next.
        qvtest::TestEngine engine(dir.path(), "engine" + std::to_string(n++), c.control);
        EXPECT_EQ(c.expected, runChildProcess(engine.path(), c.arguments, work, 15.0, false)) << c.name;
    }
    // A program that cannot be started gives the same false as one that fails; the caller gets no
    // reason and no exception.
    EXPECT_FALSE(runChildProcess(dir.file("missing-program"), {}, work, 15.0, false));
    EXPECT_FALSE(runChildProcess(dir.file("not-executable"), {}, work, 15.0, false));
    qvtest::TestEngine engine(dir.path(), "engine-no-folder");
    // The self-test would pass, so false here comes from the missing working folder alone.
    EXPECT_FALSE(runChildProcess(engine.path(), {"--self-test"}, dir.file("no-such-folder"), 15.0, false));
    EXPECT_TRUE(qvtest::zombieChildren().empty());
}

TEST_F(ChildProcessTest, TimeOutKillsTheWholeGroupAndReapsTheChild) {
    qvtest::TestEngine engine(dir.path(), "engine", {"grandchild 1", "probe --large-raster-v1 hang"});
    // The probe hangs for good, so only the half-second limit can end this call.
    EXPECT_FALSE(runChildProcess(engine.path(), {"--large-raster-v1"}, dir.path(), 0.5, false));
    EXPECT_TRUE(qvtest::zombieChildren().empty());
    pid_t grandchild = engine.grandchild();
    // A grandchild must really have been started, or the next check would prove nothing.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(qvtest::processEnded(grandchild));
}

TEST_F(ChildProcessTest, WhatAChildLeavesRunningEndsWithIt) {
    // The child exits at once with status 0 but leaves a process behind that
    // would go on using its working folder.
    qvtest::TestEngine engine(dir.path(), "engine", {"grandchild 1"});
    // Clearing away the leftover process must not turn the child's own status 0 into a failure.
    EXPECT_TRUE(runChildProcess(engine.path(), {"--self-test"}, dir.path(), 15.0, false));
    pid_t grandchild = engine.grandchild();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(qvtest::processEnded(grandchild));
    EXPECT_TRUE(qvtest::zombieChildren().empty());
}

TEST_F(ChildProcessTest, CancellableModeKillsOnCancelAndIgnoresTheTimeOut) {
    qvtest::TestEngine engine(dir.path(), "engine", {"probe --psd-composite-v1 hang", "grandchild 1"});
    CancellationToken token;
    // The thread cancels its own copy of the token, so copies have to share one state for the
    // runner to notice.
    std::thread canceller([token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    // A time-out of 0 would end a timed run at once; here only the token counts.
    EXPECT_FALSE(runChildProcess(engine.path(), {"--psd-composite-v1"}, dir.path(), 0.0, true, token));
    // Joined before the later checks because a std::thread destroyed while still joinable ends the
    // program.
    canceller.join();
    EXPECT_TRUE(qvtest::zombieChildren().empty());
    EXPECT_TRUE(qvtest::processEnded(engine.grandchild()));

    // Not cancelled: it waits for the child's own end.
    qvtest::TestEngine quick(dir.path(), "quick");
    EXPECT_TRUE(runChildProcess(quick.path(), {"--self-test"}, dir.path(), 0.0, true, CancellationToken()));
}

TEST(EngineJobState, CapabilityRawValues) {
    for (auto c : {EngineJob::Capability::jpegSizeOrdering, EngineJob::Capability::psd,
                   EngineJob::Capability::largeRaster})
        EXPECT_EQ(c, EngineJob::capability(EngineJob::rawValue(c)));
    EXPECT_EQ("--jpeg-size-ordering", EngineJob::rawValue(EngineJob::Capability::jpegSizeOrdering));
    EXPECT_EQ("--psd-composite-v1", EngineJob::rawValue(EngineJob::Capability::psd));
    EXPECT_EQ("--large-raster-v1", EngineJob::rawValue(EngineJob::Capability::largeRaster));
    // The lookup is exact: other letter case or missing dashes give an empty optional, not a
    // nearest match.
    EXPECT_FALSE(EngineJob::capability("--PSD-composite-v1"));
    EXPECT_FALSE(EngineJob::capability("psd"));
}

TEST_F(ChildProcessTest, ProbesAreCachedPerExecutableUntilItsFailureIsCleared) {
    qvtest::TestEngine engine(dir.path(), "engine", {"probe --psd-composite-v1 yes"});
    qvtest::TestEngine other(dir.path(), "other");
    EXPECT_TRUE(EngineJob::supports(EngineJob::Capability::psd, engine.path()));
    EXPECT_TRUE(EngineJob::supports(EngineJob::Capability::psd, engine.path()));
    // A refusal is stored per capability and does not disturb the yes already kept for psd.
    EXPECT_FALSE(EngineJob::supports(EngineJob::Capability::largeRaster, engine.path()));
    EXPECT_FALSE(EngineJob::supports(EngineJob::Capability::psd, other.path()));
    EXPECT_EQ(1u, engine.count("--psd-composite-v1"));
    EXPECT_EQ(1u, engine.count("--large-raster-v1"));

    // The probe runs in the process's temporary folder with the runner's environment.
    auto runs = engine.runs();
    EXPECT_EQ(temporaryDirectory(), runs[0].workingFolder);

    EXPECT_FALSE(EngineJob::hasFailed(engine.path()));
    // The mark is separate from the stored answers: it shows up in hasFailed for this path only.
    EngineJob::markFailed(engine.path());
    EXPECT_TRUE(EngineJob::hasFailed(engine.path()));
    EXPECT_FALSE(EngineJob::hasFailed(other.path()));
    // Marking alone keeps the answers.
    EXPECT_TRUE(EngineJob::supports(EngineJob::Capability::psd, engine.path()));
    EXPECT_EQ(1u, engine.count("--psd-composite-v1"));

    // A repaired engine is asked again.
    engine.setControl({});
    // Clearing drops the mark and the stored answers together. The engine no longer says yes, so
    // the next question starts a second probe and returns false; a kept answer would still be true
    // with a count of 1.
    EngineJob::clearFailure(engine.path());
    EXPECT_FALSE(EngineJob::hasFailed(engine.path()));
    EXPECT_FALSE(EngineJob::supports(EngineJob::Capability::psd, engine.path()));
    EXPECT_EQ(2u, engine.count("--psd-composite-v1"));
}

TEST_F(ChildProcessTest, JobFolderIsPrivateAndRemovedOnEveryWayOut) {
    std::string seen;
    EngineJob::withJobDirectory([&](const std::string& folder) {
        seen = folder;
        struct stat st;
        EXPECT_EQ(0, stat(folder.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777);
        // With a file left inside, the folder can only go if its contents are removed first.
        qvtest::write_file(folder + "/left-behind", {1, 2, 3});
        return 0;
    });
    EXPECT_EQ(temporaryDirectory(), seen.substr(0, seen.rfind('/')));
    std::string name = seen.substr(seen.rfind('/') + 1);
    EXPECT_EQ(0u, name.rfind("TorvikEngine-", 0));
    // The prefix has 13 characters and a UUID in text form has 36, so the name is 49 long.
    EXPECT_EQ(13u + 36u, name.size());
    std::string uuid = name.substr(13);
    EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << uuid;
    EXPECT_NE(0, access(seen.c_str(), F_OK));

    // The body's exception must reach the caller unchanged, and the folder must be gone by then.
    EXPECT_THROW(EngineJob::withJobDirectory([&](const std::string& folder) -> int {
                     seen = folder;
                     throw std::runtime_error("body failed");
                 }),
                 std::runtime_error);
    EXPECT_NE(0, access(seen.c_str(), F_OK));
}
