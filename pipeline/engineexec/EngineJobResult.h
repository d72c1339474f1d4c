// One entry of the engine executable's answer file "report.json": a JSON array
// with one object per requested output, in the requested order.
//   "error"                 text, optional: that output failed; shown unchanged
//   "originalSizeFallback"  true or false, required: the output holds the original bytes
//   "inputBytes"            integer, optional: the input's size
// Other keys are ignored; null counts as absent for the optional keys.
#ifndef QUORVANE_ENGINE_JOB_RESULT_H
#define QUORVANE_ENGINE_JOB_RESULT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The largest answer file read.
inline constexpr size_t kEngineReportMaxBytes = 32768;
inline constexpr const char* kEngineReportFileName = "report.json";

struct EngineJobResult {
    std::optional<std::string> error;
    bool originalSizeFallback = false;
    std::optional<int64_t> inputBytes;

    bool operator==(const EngineJobResult&) const = default;
};

// The entries of an answer file, or nothing when the text is not a JSON array of
// valid entries (an entry that is no object, lacks "originalSizeFallback" or has
// a field of the wrong type spoils the whole answer).
std::optional<std::vector<EngineJobResult>> decodeEngineReport(std::string_view text);

// The answer as JSON, optional fields left out.
std::string encodeEngineReport(const std::vector<EngineJobResult>& entries);

}  // namespace quorvane

#endif
