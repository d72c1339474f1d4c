// The child-process runner: environment, streams, working folder, exit statuses,
// time-outs, and cancellation that reaches the child's whole process group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "test_files.h"

using namespace quorvane;

namespace {

std::string script(const qvtest::TempDir& dir, const std::string& body) {
    std::string path = dir.file("child.sh");
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Running or sleeping: a process that exists and is not a zombie waiting to be
// reaped by whoever inherited it.
bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

TEST(ChildProcess, RunsWithTheFixedEnvironmentStreamsAndFolder) {
    qvtest::TempDir dir;
    std::string out = dir.file("seen");
    // The shell's own streams are read before anything is redirected.
    std::string child = script(dir,
                               "fds=$(/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                               "{ /usr/bin/env; /bin/pwd; echo \"$fds\"; echo \"$1|$2\"; } > '" +
                                   out + "'\necho noise; echo noise >&2");
    ASSERT_TRUE(runChildProcess(child, {"a b", "--x"}, dir.path(), 5, false));
    std::string seen = slurp(out);
    // /bin/sh may add PWD and the like of its own; what it was given is exactly these two.
    EXPECT_NE(std::string::npos, seen.find("LANG=zh_CN.UTF-8\n"));
    EXPECT_NE(std::string::npos, seen.find("TMPDIR=" + dir.path() + "\n"));
    EXPECT_EQ(std::string::npos, seen.find("HOME="));
    EXPECT_EQ(std::string::npos, seen.find("PATH=/"));
    EXPECT_NE(std::string::npos, seen.find(dir.path() + "\n/dev/null\n/dev/null\n/dev/null\n")) << seen;
    EXPECT_NE(std::string::npos, seen.find("a b|--x\n"));
}

TEST(ChildProcess, OnlyANormalExitWithZeroIsSuccess) {
    qvtest::TempDir dir;
    struct Case {
        std::string body;
        bool ok;
    };
    for (const Case& c :
         std::vector<Case>{{"exit 0", true}, {"exit 1", false}, {"exit 2", false}, {"kill -9 $$", false}}) {
        EXPECT_EQ(c.ok, runChildProcess(script(dir, c.body), {}, dir.path(), 5, true)) << c.body;
    }
    EXPECT_FALSE(runChildProcess(dir.file("missing"), {}, dir.path(), 5, false));
    EXPECT_FALSE(runChildProcess(script(dir, "exit 0"), {}, dir.file("no-such-folder"), 5, false));
}

TEST(ChildProcess, ATimeOutOrACancellationKillsTheWholeGroup) {
    qvtest::TempDir dir;
    std::string pids = dir.file("pids");
    // The child starts a grandchild of its own and waits.
    std::string child = script(dir, "/bin/sleep 30 &\necho $$ $! > '" + pids + "'\nwait");
    auto readPids = [&] {
        std::pair<pid_t, pid_t> p{0, 0};
        std::ifstream in(pids);
        in >> p.first >> p.second;
        return p;
    };
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(runChildProcess(child, {}, dir.path(), 0.5, false));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    auto [first, grandchild] = readPids();
    ASSERT_GT(grandchild, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(alive(first));
    EXPECT_FALSE(alive(grandchild));

    std::remove(pids.c_str());
    CancellationToken token;
    std::thread stopper([&] {
        for (int i = 0; i < 250 && readPids().second == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        token.cancel();
    });
    EXPECT_FALSE(runChildProcess(child, {}, dir.path(), 0.1, true, token));
    stopper.join();
    auto [second, grandchild2] = readPids();
    ASSERT_GT(grandchild2, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(alive(second));
    EXPECT_FALSE(alive(grandchild2));
}
