// Running the built programs from tests: the program found in the build's bin/
// folder, its arguments passed without a shell, its output and exit status kept.
#ifndef QV_RUN_PROGRAM_H
#define QV_RUN_PROGRAM_H

#include <string>
#include <utility>
#include <vector>

namespace qvtest {

struct ProgramRun {
    int status = -1;  // exit status; -1 when the program could not start or did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// The built program `name`: in $QV_BIN_DIR when set, else in bin/ beside the
// tests/ folder that holds this test program (build/tests/x -> build/bin/name).
std::string program_path(const std::string& name);

// Runs the program at `path` with the arguments (each one passed as it is) and
// waits for it; standard input is /dev/null.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& args);

// Where and with what environment a program runs.
struct RunOptions {
    std::string cwd;                                       // empty: the test's own folder
    std::vector<std::string> unset;                        // variables taken out of the environment
    std::vector<std::pair<std::string, std::string>> set;  // variables set (after the unsetting)
};
ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const RunOptions& options);

// run_program(program_path(name), words(args)).
ProgramRun run_built(const std::string& name, const std::string& args);

// The words of a command line split at spaces, for arguments that hold no spaces
// themselves (such as paths in a TempDir).
std::vector<std::string> words(const std::string& line);

}  // namespace qvtest

#endif
