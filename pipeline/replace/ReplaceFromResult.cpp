/*
 * Replaces an original with a previously published output by running replaceOriginal with a
 * producer that copies that output instead of compressing again. The recorded snapshots of
 * original and output travel in ResultReplacement and are compared with the files on disk before
 * either is relied on. Clean-up comes last and depends on the swap having happened, so a refused
 * replacement leaves the published output where it was.
 */
#include "ReplaceFromResult.h"

#include <unistd.h>

#include "FileCopy.h"
#include "Paths.h"

namespace quorvane {

namespace {

bool isStill(const std::string& path, const ReplacementFileSnapshot& recorded) {
    auto now = ReplacementFileSnapshot::take(path);
    return now && *now == recorded;
}

// Removes the output copy and the folders it leaves empty below the output root.
void removeOutputCopy(const ResultReplacement& replacement) {
    const std::string& copy = *replacement.exportResult.destination;
    if (unlink(copy.c_str()) != 0) return;
    std::string root = standardizedPath(replacement.outputRoot);
    std::string folder = parentPath(standardizedPath(copy));
    std::string prefix = root == "/" ? root : root + "/";
    // The slash in prefix keeps "/out2" from counting as below "/out". rmdir refuses a folder that
    // still has entries, which ends the walk. For root "/out" and copy "/out/P/a/x.png" it removes
    // "/out/P/a", then "/out/P", and stops at "/out", which is shorter than the prefix.
    while (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
           rmdir(folder.c_str()) == 0)
        folder = parentPath(folder);
    if (replacement.usesDefaultOutput && folder == root) rmdir(root.c_str());
}

}  // namespace

VantoResult copyResultForReplacement(OutputFormat format, const std::string& workFolder,
                                     const ResultReplacement& replacement) {
    const ExportResult& recorded = replacement.exportResult;
    VantoResult failed;
    failed.vantoID = replacement.vanto.source;
    failed.exports.push_back(ExportResult::failure(format, replacement_text::kResultChanged));

    if (!recorded.destination || !isStill(*recorded.destination, replacement.output)) return failed;
    std::string copy = appendPathComponent(workFolder, "result." + std::string(fileExtension(format)));
    if (cloneOrCopyFile(*recorded.destination, copy) != 0) return failed;
    // The second check catches an output rewritten while it was being copied, when the copy could
    // mix old and new bytes.
    if (!isStill(*recorded.destination, replacement.output)) return failed;

    ExportResult entry;
    entry.format = format;
    entry.destination = copy;
    entry.bytes = recorded.bytes;
    entry.inputBytes = recorded.inputBytes;
    entry.quality = recorded.quality;
    entry.targetEligible = recorded.targetEligible;
    VantoResult result;
    result.vantoID = replacement.vanto.source;
    result.exports.push_back(std::move(entry));
    return result;
}

VantoResult replaceFromResult(const ResultReplacement& replacement, const CancellationToken& cancellation,
                              const ReplacementOptions& options) {
    ReplacementProducer producer = [&replacement](OutputFormat format, const std::string& workFolder) {
        return copyResultForReplacement(format, workFolder, replacement);
    };
    // With no placement, a candidate that missed its size target goes on to the swap instead of
    // being deferred again.
    VantoResult result =
        replaceOriginal(replacement.vanto, replacement.exportResult.format, replacement.original,
                        std::nullopt, false, producer, cancellation, options);
    bool swapped = false;
    for (const ExportResult& entry : result.exports)
        if (entry.destination && *entry.destination == replacement.vanto.source) swapped = true;
    const auto& copy = replacement.exportResult.destination;
    if (swapped && copy && isStill(*copy, replacement.output)) removeOutputCopy(replacement);
    return result;
}

}  // namespace quorvane
