// The outcome of one input file in a batch.
#ifndef QUORVANE_VANTO_RESULT_H
#define QUORVANE_VANTO_RESULT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExportResult.h"
#include "ResultReplacement.h"

namespace quorvane {

class PreviewOriginalSnapshots;

struct VantoResult {
    // The input's identity (its source path).
    std::string vantoID;
    // One entry per produced format, or per exported page of a document.
    std::vector<ExportResult> exports;
    // Wall time of this file's work; only set when the batch records durations.
    std::optional<uint64_t> durationMS;
    // A note shown with the file ("…已保留原图。", "暂未支持原图压缩", "已加入合成 PDF").
    std::optional<std::string> preservedOriginal;
    // The deferred replacement offer, when there is one.
    std::optional<ResultReplacement> replacement;
    // A replacement was refused because the result was not smaller.
    bool originalDidNotShrink = false;
    // Same-format mode has no output family for this input.
    bool unsupported = false;
    // Private copy of the replaced original for the before/after preview.
    std::shared_ptr<PreviewOriginalSnapshots> originalSnapshot;
};

}  // namespace quorvane

#endif
