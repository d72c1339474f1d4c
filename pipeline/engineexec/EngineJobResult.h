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
// Containers a value of the answer may lie in; deeper nesting refuses the answer.
inline constexpr int kEngineReportMaxDepth = 64;
inline constexpr const char* kEngineReportFileName = "report.json";

struct EngineJobResult {
    std::optional<std::string> error;
    bool originalSizeFallback = false;
    std::optional<int64_t> inputBytes;

    bool operator==(const EngineJobResult&) const = default;
};

// The entries of an answer file, or nothing when the text is not a JSON array of
// valid entries (an entry that is no object, lacks "originalSizeFallback" or has
// a field of the wrong type spoils the whole answer). The text must be exactly
// one JSON value (RFC 8259, no byte-order mark, no comments) in valid UTF-8,
// strings with well-formed escapes (surrogates in pairs), every number finite,
// nothing nested deeper than kEngineReportMaxDepth. A repeated key keeps its
// last value. "inputBytes" must be an integer exactly (written "5", "5.0" or
// "5e0" alike) within 64 bits.
std::optional<std::vector<EngineJobResult>> decodeEngineReport(std::string_view text);

// The answer as JSON, optional fields left out.
std::string encodeEngineReport(const std::vector<EngineJobResult>& entries);

}  // namespace quorvane

#endif
