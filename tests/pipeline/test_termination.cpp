// The program killed while it works: SIGINT and SIGTERM stop a command-line
// batch in order (children's groups ended, work folders and hidden files
// removed, status 1); whatever kills it, SIGKILL included, its children end with
// it. The signals are real, sent at several points of a real run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "Publish.h"
#include "TerminationSignals.h"
#include "TransientFiles.h"
#include "WorkFolder.h"
#include "pdf_fixtures.h"
#include "qv_engine.h"
#include "run_program.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace quorvane;

namespace {

using Clock = std::chrono::steady_clock;
// Generous bounds for things that happen at once on an idle machine; the tests
// never depend on them being short.
constexpr auto kPatience = std::chrono::seconds(60);

// Orphans of the programs these tests start come to this process, so that the
// test can tell whether they ended.
void becomeSubreaper() {
    static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    ASSERT_TRUE(done);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for the file to hold a number (a pid written by a stand-in).
pid_t waitForPid(const std::string& path) {
    for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
        std::string text = readText(path);
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Reaps `pid` once it has ended (it is this process's child, or became one as an
// orphan); false when it still runs after the patience, and then it is killed.
bool endsSoon(pid_t pid) {
    for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
        int status;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD && kill(pid, 0) != 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

bool anyEntryWithPrefix(const std::string& folder, const std::string& prefix) {
    if (!fs::exists(folder)) return false;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

// A running quorvane, its standard output on a pipe read line by line.
class Running {
  public:
    Running(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& errFile) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDONLY);
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(err, 2);
            if (chdir(cwd.c_str()) != 0) _exit(127);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = fdopen(out[0], "r");
    }
    ~Running() {
        if (out_) fclose(out_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The next line of standard output, "" at its end.
    std::string line() {
        char* text = nullptr;
        size_t size = 0;
        std::string out;
        if (getline(&text, &size, out_) > 0) out = text;
        free(text);
        return out;
    }
    // Sends the signal and waits for the program's end: its wait status.
    int stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    bool reaped_ = false;
};

// quorvane in a folder of its own, with a stand-in PDF optimizer beside it that
// tells its pid and then sleeps.
struct ProgramWithSleepingOptimizer {
    qvtest::TempDir bin;
    std::string program = bin.file("quorvane");
    std::string pidFile = bin.file("optimizer.pid");
    ProgramWithSleepingOptimizer() {
        std::error_code ec;
        fs::create_hard_link(qvtest::program_path("quorvane"), program, ec);
        if (ec) fs::copy_file(qvtest::program_path("quorvane"), program);
        std::ofstream(bin.file("TorvikPDFOptimize"))
            << "#!/bin/sh\necho $$ > " << pidFile << "\nexec sleep 600\n";
        chmod(bin.file("TorvikPDFOptimize").c_str(), 0755);
    }
};

}  // namespace

// While the PDF optimizer runs: SIGINT and SIGTERM end it with its group,
// remove the work folder and exit 1; SIGKILL cannot be handled, but the
// optimizer's parent-death signal ends it all the same.
TEST(Termination, WhileThePDFOptimizerRuns) {
    becomeSubreaper();
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGKILL", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        ProgramWithSleepingOptimizer program;
        qvtest::TempDir dir;
        qvtest::PdfPageSpec page;
        page.content = "0 0 1 rg 72 72 144 144 re f";
        qvtest::write_pdf(dir.file("doc.pdf"), {page});
        Running run(program.program, {"--compress", "pdf", "-", "doc.pdf"}, dir.path(), dir.file("err"));
        const pid_t optimizer = waitForPid(program.pidFile);
        ASSERT_GT(optimizer, 0) << readText(dir.file("err"));

        const int status = run.stop(c.signal);
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
                << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "ended by signal " + std::to_string(WTERMSIG(status)));
            EXPECT_FALSE(anyEntryWithPrefix(dir.path(), ".torvik-pdf-"));
            EXPECT_FALSE(anyEntryWithPrefix(dir.path(), ".quorvane-"));
        }
        EXPECT_TRUE(endsSoon(optimizer)) << "the optimizer outlived the program";
    }
}

// While images are being compressed in this process: SIGTERM once the first
// output has been published stops the batch at once; every output left is
// whole and no hidden file is left behind.
TEST(Termination, WhileImagesAreCompressed) {
    becomeSubreaper();
    qvtest::TempDir dir;
    std::vector<std::string> args = {"--compress", "png", "--quality", "extreme", "-"};
    const int images = 10;
    for (int i = 0; i < images; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        qvtest::write_file(dir.file(name),
                           qvtest::png_bytes(qvtest::grainy_rgba(800, 600, i + 1, 12), 800, 600));
        args.push_back(name);
    }
    const std::string outputs = dir.file("压缩结果/PNG压缩");
    auto published = [&] {
        size_t n = 0;
        if (fs::exists(outputs))
            for (const auto& e : fs::directory_iterator(outputs))
                n += e.path().filename().string().rfind(".quorvane-", 0) != 0;
        return n;
    };
    Running run(qvtest::program_path("quorvane"), args, dir.path(), dir.file("err"));
    for (auto until = Clock::now() + kPatience; published() == 0 && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(published(), 0u) << readText(dir.file("err"));
    const int status = run.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (published() < static_cast<size_t>(images)) {
        EXPECT_EQ(1, WEXITSTATUS(status));
    }
    EXPECT_FALSE(anyEntryWithPrefix(dir.path(), ".quorvane-"));
    for (const auto& e : fs::directory_iterator(outputs)) {
        const auto bytes = qvtest::read_file(e.path().string());
        EXPECT_TRUE(qv_verify_encoded(bytes.data(), bytes.size(), QV_FORMAT_PNG)) << e.path();
    }
    // Lines already buffered for the published outputs are not lost.
    size_t lines = 0;
    for (std::string line = run.line(); !line.empty(); line = run.line()) ++lines;
    EXPECT_LE(lines, published());
}

// Inside a program that waits on an engine-like child in timed mode and is
// writing an output and a work folder: SIGTERM ends the child's whole group,
// removes the folder and the hidden file, and exits 1.
TEST(Termination, EndsTimedChildrenAndRemovesWhatIsBeingWritten) {
    becomeSubreaper();
    qvtest::TempDir dir;
    const std::string script = dir.file("engine.sh"), pidFile = dir.file("engine.pid");
    std::ofstream(script) << "#!/bin/sh\necho $$ > " << pidFile << "\nexec sleep 600\n";
    chmod(script.c_str(), 0755);
    const std::string ready = dir.file("ready");

    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        TerminationSignals termination(stdout);
        WorkFolder work(dir.path(), "TorvikEngine-");
        int fd = -1;
        const std::string hidden = dir.file(std::string(kHiddenOutputPrefix) + "being-written");
        TransientFiles::create(hidden, [&] {
            fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            return fd < 0 ? errno : 0;
        });
        std::ofstream(ready) << work.path() << "\n";
        runChildProcess(script, {}, work.path(), 600, false);
        _exit(0);
    }
    const pid_t engine = waitForPid(pidFile);
    ASSERT_GT(engine, 0);
    const std::string work = readText(ready);
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(fs::exists(work.substr(0, work.size() - 1)));

    kill(program, SIGTERM);
    int status = 0;
    ASSERT_EQ(program, waitpid(program, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(kTerminatedStatus, WEXITSTATUS(status));
    EXPECT_TRUE(endsSoon(engine));
    EXPECT_FALSE(fs::exists(work.substr(0, work.size() - 1)));
    EXPECT_FALSE(anyEntryWithPrefix(dir.path(), ".quorvane-"));
}

// A child is started by a thread of its own that lives as long as the process:
// a worker thread that started children and is gone takes nothing with it, and
// once endAllChildProcesses has run no child is started any more.
TEST(Termination, ChildrenOutliveTheThreadsThatAskedForThem) {
    qvtest::TempDir dir;
    const std::string script = dir.file("quick.sh");
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    chmod(script.c_str(), 0755);
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        std::thread([&] { ok = runChildProcess(script, {}, dir.path(), 60, false); }).join();
        EXPECT_TRUE(ok);
    }
    // In a child process of the test, so that the end of children stays there.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        endAllChildProcesses();
        _exit(runChild(script, {}, dir.path(), 60, false) == ChildOutcome::notStarted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(program, waitpid(program, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
