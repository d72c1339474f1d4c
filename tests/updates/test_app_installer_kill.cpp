// The installer killed with SIGKILL: after every kill "current" names a
// complete release whose program passes the probe, and the next installation
// cleans up after the killed one and finishes.
//
// The installer runs as a process of its own (qv_app_installer_child) that
// kills itself right after its Nth step that changed the disk (each unpacked
// entry, the sync and rename of the release, the switch, each pruned release).
// Every step is a kill point once; the rest of the 40 runs kill at random
// points (the seed is printed with a failure).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BundleConfig.h"
#include "ProgramProbe.h"
#include "VersionsFolder.h"
#include "app_release_fixtures.h"
#include "eagle_fixtures.h"
#include "test_files.h"

extern char** environ;

namespace fs = std::filesystem;
using qvtest::ArchiveEntry;

namespace {

constexpr int kRuns = 40;

struct ChildRun {
    int status = -1;  // exit status, or -1
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
};

ChildRun runChild(const std::vector<std::string>& args, const fs::path& outFile) {
    std::vector<char*> argv;
    std::string program = QV_INSTALLER_CHILD;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ChildRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    std::ifstream in(outFile);
    std::getline(in, run.out);
    return run;
}

class KilledInstalls : public ::testing::Test {
  protected:
    KilledInstalls() {
        std::vector<ArchiveEntry> entries = qvtest::releaseEntries("1.3.21");
        for (int i = 0; i < 24; ++i)
            entries.push_back(ArchiveEntry::file("share/quorvane/icons/icon-" + std::to_string(i) + ".svg",
                                                 qvtest::packageBytes(3000, i)));
        const std::string archive = qvtest::makeArchive(entries);
        archive_ = fs::path(temp_.path()) / "Torvik-1.3.21-Linux.zip";
        std::ofstream(archive_, std::ios::binary) << archive;
        sha256_ = qvtest::sha256Hex(archive);
    }

    // A fresh per-user installation of 1.3.20 (with an older 1.3.19 to prune).
    fs::path freshVersions(int round) {
        const fs::path versions = fs::path(temp_.path()) / ("round-" + std::to_string(round)) / "versions";
        fs::create_directories(versions);
        qvtest::writeRelease(versions / "1.3.19", "1.3.19");
        qvtest::writeRelease(versions / "1.3.20", "1.3.20");
        fs::create_symlink("1.3.20", versions / "current");
        return versions;
    }
    ChildRun install(const fs::path& versions, long killAt) {
        std::vector<std::string> args{versions.string(), archive_.string(), "1.3.21", sha256_, "1.3.20"};
        if (killAt > 0) args.push_back(std::to_string(killAt));
        return runChild(args, fs::path(temp_.path()) / "child-out");
    }

    // "current" names a release that is all there: its program passes the
    // probe and its configuration is of the version it is named after.
    void expectUsableCurrent(const fs::path& versions) {
        const std::string target = fs::read_symlink(versions / "current").string();
        EXPECT_TRUE(target == "1.3.20" || target == "1.3.21") << target;
        EXPECT_TRUE(quorvane::ProgramProbe::passes(versions / "current", temp_.path())) << target;
        const auto bundle = quorvane::BundleConfig::load(versions / "current" / "share/quorvane");
        EXPECT_EQ(QString::fromStdString(target), bundle.shortVersionString().value_or(QString()));
    }

    qvtest::TempDir temp_;
    fs::path archive_;
    std::string sha256_;
};

}  // namespace

TEST_F(KilledInstalls, CurrentAlwaysNamesAReleaseThatStarts) {
    const ChildRun whole = install(freshVersions(0), 0);
    ASSERT_EQ(0, whole.status);
    const long steps = std::stol(whole.out);
    ASSERT_GT(steps, 30);
    ASSERT_LE(steps, kRuns);

    // Every step once, then random ones.
    std::vector<long> points;
    for (long n = 1; n <= steps; ++n) points.push_back(n);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    while (points.size() < static_cast<std::size_t>(kRuns))
        points.push_back(std::uniform_int_distribution<long>(1, steps)(random));

    int round = 1;
    for (long point : points) {
        SCOPED_TRACE("killed after step " + std::to_string(point));
        const fs::path versions = freshVersions(round++);
        const ChildRun killed = install(versions, point);
        ASSERT_EQ(SIGKILL, killed.signal) << killed.status;
        expectUsableCurrent(versions);
        EXPECT_TRUE(fs::is_directory(versions / "1.3.20"));

        // The next installation finishes and leaves nothing hidden behind.
        const ChildRun again = install(versions, 0);
        ASSERT_EQ(0, again.status);
        EXPECT_EQ("1.3.21", fs::read_symlink(versions / "current").string());
        expectUsableCurrent(versions);
        for (const char* prefix :
             {quorvane::VersionsFolder::stagingPrefix, quorvane::VersionsFolder::removalPrefix,
              quorvane::VersionsFolder::linkPrefix})
            EXPECT_TRUE(qvtest::namesStartingWith(versions, prefix).empty()) << prefix;
        EXPECT_FALSE(fs::exists(versions / "1.3.19"));
        fs::remove_all(versions.parent_path());
    }
}
