// The outcome of one output file: one format of one input, one exported page of a
// document, or the merged PDF. A success has destination and bytes and no error; a
// failure has an error and neither of the other two.
#ifndef QUORVANE_EXPORT_RESULT_H
#define QUORVANE_EXPORT_RESULT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExportQuality.h"
#include "OutputFormat.h"

namespace quorvane {

class PreviewOriginalSnapshots;

struct ExportResult {
    OutputFormat format = OutputFormat::png;
    // The published output file; absent when this output failed.
    std::optional<std::string> destination;
    // Size of the published file; absent on failure.
    std::optional<int64_t> bytes;
    // The failure text of this output; absent on success.
    std::optional<std::string> error;
    // The encoding was not smaller and the original bytes were published instead.
    bool originalSizeFallback = false;
    // Size of the input this output is measured against (merged PDF: the sum).
    std::optional<int64_t> inputBytes;
    ExportQuality quality = ExportQuality::balanced;
    // Counts for the expected-saving check and its telemetry.
    bool targetEligible = true;
    // Identifier of a telemetry diagnostic sample.
    std::optional<std::string> diagnosticID;
    // Page of a document, for page exports.
    std::optional<int> pageIndex;
    // The inputs merged into this PDF (empty otherwise).
    std::vector<std::string> combinedSources;
    // Private copies of merged originals that will be replaced.
    std::shared_ptr<PreviewOriginalSnapshots> combinedSnapshots;
    // Per merged page, the bytes of its image data (absent when unknown).
    std::vector<std::optional<int64_t>> combinedImageBytes;

    // A failed output with the record's defaults (quality balanced, target flag set).
    static ExportResult failure(OutputFormat format, std::string error);

    bool succeeded() const { return destination.has_value() && bytes.has_value(); }
    // (inputBytes - bytes) * 100 / inputBytes when inputBytes > 0 and bytes exist.
    std::optional<double> savingPercent() const;
    // targetEligible, a range exists for (quality, format), and the saving is
    // strictly below its lower bound.
    bool missedSizeTarget() const;
};

}  // namespace quorvane

#endif
