/*
 * Builds failed results and measures how much an output saved against its input.
 */
#include "ExportResult.h"

#include "PreviewOriginalSnapshots.h"

namespace quorvane {

ExportResult ExportResult::failure(OutputFormat format, std::string error) {
    ExportResult result;
    result.format = format;
    result.error = std::move(error);
    return result;
}

std::optional<double> ExportResult::savingPercent() const {
    // A zero input size would divide by zero below.
    if (!inputBytes || *inputBytes <= 0 || !bytes) return std::nullopt;
    // Signed, so a larger output gives a negative saving: 1000 bytes in and 250 out is 75, 1000 in
    // and 1200 out is -20.
    int64_t difference = *inputBytes - *bytes;
    return static_cast<double>(difference) * 100.0 / static_cast<double>(*inputBytes);
}

bool ExportResult::missedSizeTarget() const {
    if (!targetEligible) return false;
    auto range = expectedSavingRange(quality, format);
    auto saving = savingPercent();
    if (!range || !saving) return false;
    // Strict: with a lower bound of 70, exactly 70 meets the target.
    return *saving < static_cast<double>(range->lower);
}

}  // namespace quorvane
