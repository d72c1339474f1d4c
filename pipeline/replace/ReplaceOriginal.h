// Replacing an original by its compressed version of the same family (PNG by PNG,
// JPEG by JPEG, WebP by WebP, PDF by PDF). The user's file is gone afterwards, so
// the operation is built around refusals: it replaces only a result that is
// strictly smaller, whose file is exactly what its producer reported, and only an
// original that is provably the same untouched file before the work, just before
// the swap and in the file the swap displaced. Every refusal keeps the original
// and leaves a note ending in "已保留原图。".
//
// replaceOriginal is the one operation that swaps a file. The batch calls it with
// a producer that compresses into the private work folder (in this process, through
// the engine executable, or the PDF compression); replaceFromResult calls it later,
// from a finished report, with a producer that copies the recorded output.
#ifndef QUORVANE_REPLACE_ORIGINAL_H
#define QUORVANE_REPLACE_ORIGINAL_H

#include <functional>
#include <optional>
#include <string>

#include "Cancellation.h"
#include "OriginalSwap.h"
#include "OutputFormat.h"
#include "ReplacementFileSnapshot.h"
#include "Vanto.h"
#include "VantoResult.h"

namespace quorvane {

namespace replacement_text {
inline constexpr const char* kNoFamily = "此格式不支持直接替换，已保留原图。";
inline constexpr const char* kStopped = "任务已停止，已保留原图。";
inline constexpr const char* kOriginalUnreadable = "原图已变化或无法读取，已保留原图。";
inline constexpr const char* kCompressionFailed = "压缩失败，已保留原图。";
inline constexpr const char* kResultUnreadable = "压缩结果无法读取，已保留原图。";
inline constexpr const char* kNotSmaller = "压缩后没变小，已保留原图。";
inline constexpr const char* kResultSizeMismatch = "压缩结果大小异常，已保留原图。";
inline constexpr const char* kChangedWhileCompressing = "原图在压缩期间已发生变化，已保留原图。";
inline constexpr const char* kChangedBeforeOffer = "原图已变化，已保留原图。";
inline constexpr const char* kResultChanged = "压缩结果已变化或无法读取，已保留原图。";
// Followed by the error's description.
inline constexpr const char* kCannotReplace = "无法替换原图：";
}  // namespace replacement_text

// Prefix of the private folder made next to the original for one replacement.
inline constexpr const char* kReplaceFolderPrefix = ".torvik-replace-";

// Where a deferred offer publishes its copy.
struct ReplacementPlacement {
    // The image's output folder (Vanto::outputFolder of the batch's output root).
    std::string outputRoot;
    // The batch has no chosen output folder: outputRoot is the default "压缩结果".
    bool usesDefaultOutput = false;
};

// Makes the candidate file inside the work folder (the second argument) for the
// given format; its result's first export describes the candidate.
using ReplacementProducer = std::function<VantoResult(OutputFormat, const std::string& workFolder)>;

// The swap's file operations, replaceable for tests (unset: the system's).
struct ReplacementOptions {
    SwapSteps swap;
};

// Replaces vanto.source by the producer's result when every check passes.
//   format: the output that is to replace it; must be the input's own family.
//   expectedOriginal: the identity the original must still have (from a report).
//   placement: given during a batch; a smaller result that misses its size target
//     is then published there as a normal output and recorded as a deferred offer
//     instead of replacing the original.
//   requiresSingleLink: the original must have exactly one hard link (the batch
//     sets it when images run side by side).
// Never throws; blocks the caller for the producer's time. The work folder
// ".torvik-replace-<UUID>" (0700, next to the original so the swap stays on one
// volume) is removed on every way out. A replaced original leaves a private copy
// for the preview in the result's originalSnapshot.
VantoResult replaceOriginal(const Vanto& vanto, std::optional<OutputFormat> format,
                            const std::optional<ReplacementFileSnapshot>& expectedOriginal,
                            const std::optional<ReplacementPlacement>& placement, bool requiresSingleLink,
                            const ReplacementProducer& producer, const CancellationToken& cancellation = {},
                            const ReplacementOptions& options = {});

}  // namespace quorvane

#endif
