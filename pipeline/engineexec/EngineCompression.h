// Compressing one image through the engine executable: the job's command line,
// its run in a private job folder, reading the answer file and publishing every
// output the engine left there.
//
// Job command line, in this order:
//   --job <input path> <job folder> <quality word> <threads> <78 hex digits> <ext>...
// where the hex digits are the 39 bytes of QVStrategy, two lower-case digits a
// byte, byte 0 first, and there is one extension ("png", "webp", "jpg") per
// requested output. The engine runs in the job folder and leaves "report.json"
// (see EngineJobResult.h) and, for every entry without "error", the file
// <job folder>/<format folder title>/<input base name>.<ext>.
#ifndef QUORVANE_ENGINE_COMPRESSION_H
#define QUORVANE_ENGINE_COMPRESSION_H

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CompressionServices.h"
#include "EngineExecutable.h"
#include "EngineJobResult.h"

namespace quorvane {

inline constexpr const char* kEngineJobFlag = "--job";

// Why a job gave no usable answer; the executable has been marked failed.
class EngineRunError : public std::runtime_error {
  public:
    enum class Kind {
        executableLoad,  // the run failed: not started, killed, a signal, a status other than 0
        corruptAnswer,   // report.json missing, no regular file, too long, not valid, wrong length
    };
    explicit EngineRunError(Kind kind)
        : std::runtime_error(kind == Kind::executableLoad ? "engine run failed" : "engine answer unusable"),
          kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The arguments of a job, without the program name.
std::vector<std::string> engineJobArguments(const std::string& input, const std::string& jobFolder,
                                            ExportQuality quality, uint32_t threads,
                                            const QVStrategy& parameters,
                                            const std::vector<OutputFormat>& formats);

// "%02x" of each of the 39 bytes, joined.
std::string strategyHex(const QVStrategy& parameters);

// One job in jobFolder, run from the executable's descriptor when it is pinned.
// Throws EngineRunError (after marking the executable failed; a job killed at its
// time-out also sets the batch's engineTimedOut). When every entry reports the
// too-large text and the estimate is known and within the memory budget, the
// image is done in-process with 1 thread.
VantoResult runEngineJob(const std::string& jobFolder, const QVStrategy& parameters, const Vanto& vanto,
                         ExportQuality quality, uint32_t threads, const std::vector<OutputFormat>& formats,
                         const EngineExecutable& executable, std::optional<uint64_t> estimate,
                         const std::optional<std::string>& outputRoot, const CompressionServices& services);

using EnginePublisher = std::function<ExportResult(OutputFormat, const EngineJobResult&)>;

// Pairs formats and entries by position (as many pairs as the shorter list).
std::vector<ExportResult> collectEngineExports(const std::vector<OutputFormat>& formats,
                                               const std::vector<EngineJobResult>& entries,
                                               const EnginePublisher& publisher);

// Publishes one output of a job; never throws. An entry with "error" fails with
// that text. The engine's file must be a regular file (lstat) of at least one
// byte in a real folder of the job folder; a PNG marked as the original must
// decode as PNG. Without an output root the file is renamed into place (a copy
// when the rename cannot cross file systems); with one it is copied through a
// hidden name. An entry without "inputBytes" is measured against the original's
// size.
ExportResult publishEngineOutput(OutputFormat format, const EngineJobResult& entry,
                                 const std::string& jobFolder, const std::string& base, const Vanto& vanto,
                                 const std::optional<std::string>& outputRoot, ExportQuality quality,
                                 std::optional<InputFormat> input, const ImageEngine& engine);

}  // namespace quorvane

#endif
