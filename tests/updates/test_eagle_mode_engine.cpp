// The program's Eagle mode, run as a separate process from a temporary
// installation (a copy of the program beside a bundle configuration of the
// test's own), takes its engine from the engine service: the shipped package is
// installed on the way and its executable does the work.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_packages.h"
#include "signing_tool.h"
#include "test_files.h"

// Builds a throwaway installation around a copy of the built program, spawns it with
// --eagle-compress and judges the run by its exit status, its output and the files it leaves
// behind. SetUp lays out the folders, the program and an input picture; a test then calls
// configure to write the bundle configuration and the package, and after that eagle to run the
// job. Repeated runs in one test share the data home, so the second sees what the first installed.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a missing log or state file shows up as a
// failed comparison and not as an exception.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path builtProgram() {
    if (const char* bin = std::getenv("QV_BIN_DIR")) return fs::path(bin) / "quorvane";
    // Two parent_path calls drop the test's own file name and then its folder: /b/tests/t leads to
    // /b/bin/quorvane.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "quorvane";
}

struct ProgramRun {
    // Stays -1 when the process could not be spawned, a value that no exit status takes.
    int status = -1;
    std::string out;
    std::string err;
};

class EagleModeEngine : public ::testing::Test {
  protected:
    // Declared first because the path members below are initialised from it, in the order of
    // declaration.
    qvtest::TempDir temp;
    qvtest::SigningKey key;
    fs::path install = fs::path(temp.path()) / "install";
    fs::path share = install / "share" / "quorvane";
    fs::path program = install / "bin" / "quorvane";
    fs::path dataHome = fs::path(temp.path()) / "xdg";
    fs::path engineFolder = dataHome / "test.quorvane.eagle" / "Engine";
    fs::path input = fs::path(temp.path()) / "in" / "a.png";
    fs::path output = fs::path(temp.path()) / "out";

    void SetUp() override {
        fs::create_directories(install / "bin");
        fs::create_directories(share);
        fs::create_directories(input.parent_path());
        fs::create_directories(output);
        fs::copy_file(builtProgram(), program);
        fs::permissions(program, fs::perms::owner_all);
        qvtest::write_file(input.string(), qvtest::png_bytes(qvtest::gradient_rgba(96, 64), 96, 64));
    }

    // revisionJson is pasted in as raw JSON, so a caller chooses the type as well as the value: 5
    // gives a number, "5" with its quotes a string.
    void configure(const std::string& revisionJson) {
        const std::string json = "{\"CFBundleIdentifier\": \"test.quorvane.eagle\", \"TorvikEngineKey\": \"" +
                                 key.publicHex() + "\", \"TorvikBundledEngineRevision\": " + revisionJson +
                                 "}";
        qvtest::write_file((share / "bundle.json").string(),
                           std::vector<std::uint8_t>(json.begin(), json.end()));
        qvtest::write_file((share / "BundledEngine.bin").string(), qvtest::testEnginePackage(key, 5));
    }

    ProgramRun eagle() {
        qvtest::TempDir capture;
        const std::string outFile = capture.file("out"), errFile = capture.file("err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files and not to pipes, so a talkative child cannot fill a pipe and block
        // while waitpid below waits for it.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> env;
        // The inherited XDG_DATA_HOME is left out, since with two entries of one name the child's
        // lookup would decide which counts.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
        env.push_back("XDG_DATA_HOME=" + dataHome.string());
        std::vector<char*> envp;
        // The pointers are taken once env is complete; a later push_back could move the strings
        // and leave them dangling.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {program.string(), "--eagle-compress", input.string(),
                                         output.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramRun run;
        pid_t pid;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return run;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal is reported the way shells do: signal 9 gives 137.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = slurp(outFile);
        run.err = slurp(errFile);
        return run;
    }
};

TEST_F(EagleModeEngine, ShippedEngineIsInstalledAndRunsTheJob) {
    configure("5");
    const ProgramRun run = eagle();
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ(0u, run.out.rfind("png\t", 0)) << run.out;

    EXPECT_EQ("{\"latest\":5,\"previous\":0}\n", slurp(engineFolder / "state.json"));
    // The stand-in engine logs each of its runs beside itself: the self-test of
    // the installation (in its staging folder, moved along) and the job.
    const std::string log = slurp(engineFolder / "5" / "TorvikEngine.log");
    EXPECT_NE(std::string::npos, log.find("arg --self-test\n")) << log;
    EXPECT_NE(std::string::npos, log.find("arg --job\n")) << log;

    // The second run finds the revision installed and runs it again.
    const ProgramRun again = eagle();
    ASSERT_EQ(0, again.status) << again.err;
    const std::string second = slurp(engineFolder / "5" / "TorvikEngine.log");
    EXPECT_GT(second.size(), log.size());
}

TEST_F(EagleModeEngine, WithoutAUsableShippedRevisionTheImageIsCompressedInProcess) {
    // The quotes make the revision a JSON string. The package still lies in the bundle, yet
    // nothing may be installed from it and the job must end with status 0.
    configure("\"5\"");
    const ProgramRun run = eagle();
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ(0u, run.out.rfind("png\t", 0)) << run.out;
    EXPECT_FALSE(fs::exists(engineFolder / "state.json"));
    EXPECT_FALSE(fs::exists(engineFolder / "5"));
}

}  // namespace
