// The program's command-line modes: "--compress" runs one batch and prints a line
// per output in input order; "--eagle-compress file folder" is a one-file run for
// the Eagle plug-in. Anything else is left to the windowed application.
#ifndef QUORVANE_COMMAND_LINE_H
#define QUORVANE_COMMAND_LINE_H

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BatchRequest.h"
#include "CompressionEngine.h"

namespace quorvane {

inline constexpr const char* kUsageText =
    "usage: Quorvane --compress png|webp|jpeg|pdf|both|all [--full-power] [--quality "
    "lossless|balanced|extreme] "
    "output-directory|- input ...";
inline constexpr const char* kInvalidQualityText = "Invalid quality. Use lossless, balanced, or extreme.";
// Shown for a failed output that carries no text of its own.
inline constexpr const char* kExportFailedText = "导出失败";

struct CommandLineEnvironment {
    BatchServices services;
    // The current engine for the Eagle mode, read once at its start (the engine
    // service's current engine); unset: the built-in engine, which has no
    // executable and compresses in this process.
    std::function<CompressionEngine()> currentEngine;
    FILE* out = stdout;
    FILE* err = stderr;
};

// Runs a command-line mode and returns its exit status (0 all done, 1 something
// skipped or failed or nothing found or the results could not be written, 2 usage);
// nothing when the arguments (without the program path) ask for the windowed
// application.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  CommandLineEnvironment& environment);

// Text for the terminal: control characters (C0, DEL and C1) become "?".
std::string terminalSafe(const std::string& text);

// Keeps one entry per source at its first position, carrying the folder details of
// the entry found from the outermost folder.
std::vector<Vanto> deduplicated(const std::vector<Vanto>& vantos);

// Prints results in input order as they arrive in completion order.
class ResultPrinter {
  public:
    ResultPrinter(const std::vector<Vanto>& vantos, FILE* out, FILE* err)
        : vantos_(vantos), out_(out), err_(err) {}
    void receive(size_t index, const VantoResult& result);
    // True once any output failed.
    bool sawFailure() const { return sawFailure_; }

  private:
    void print(size_t index, const VantoResult& result);

    const std::vector<Vanto>& vantos_;
    FILE* out_;
    FILE* err_;
    std::map<size_t, VantoResult> pending_;
    size_t next_ = 0;
    bool sawFailure_ = false;
};

}  // namespace quorvane

#endif
