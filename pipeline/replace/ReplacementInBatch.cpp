/*
 * Builds the callback that makes the family's result and hands it to replaceOriginal, running the
 * image's remaining formats inside that same callback. The optional slot carries their exports out
 * of it and also records whether they ran at all. After the swap attempt, the slot's exports are
 * appended to the replacement's result.
 */
#include "ReplacementInBatch.h"

#include "ImageProcessing.h"
#include "ReplaceOriginal.h"

namespace quorvane {

ReplacementPlacement batchPlacement(const Vanto& vanto, const std::optional<std::string>& outputRoot) {
    return ReplacementPlacement{vanto.outputFolder(outputRoot), !outputRoot.has_value()};
}

VantoResult replaceInBatch(size_t index, const Vanto& vanto, OutputFormat family,
                           const std::vector<OutputFormat>& formats, const BatchRequest& request,
                           uint32_t threads, const std::set<size_t>& documentIndices,
                           const BatchCallbacks& callbacks, int limit, const CompressionServices& services) {
    std::vector<OutputFormat> others;
    for (OutputFormat format : formats)
        if (format != family) others.push_back(format);
    std::optional<VantoResult> slot;

    auto compressOthers = [&] {
        ExportsCallback onExports;
        // A single other format of an image that is not a document gets no exports callback, so
        // its output appears only in the returned result.
        if (callbacks.onExports && (others.size() >= 2 || documentIndices.count(index) > 0)) {
            onExports = [&](const std::vector<ExportResult>& exports) {
                callbacks.onExports(vanto.source, exports);
            };
        }
        DocumentProgressCallback onDocumentProgress;
        if (callbacks.onDocumentProgress) {
            onDocumentProgress = [&](const DocumentExportProgress& progress) {
                callbacks.onDocumentProgress(vanto.source, progress);
            };
        }
        return compressFile(vanto, others, request.outputRoot, request.quality, threads, request.parameters,
                            request.engine, onExports, onDocumentProgress, services);
    };

    ReplacementProducer produce = [&](OutputFormat format, const std::string& workFolder) {
        if (!others.empty()) slot = compressOthers();
        // A stop during the other formats yields a result without exports, so no candidate is
        // offered for the swap; slot still keeps what they produced.
        if (services.cancellation.isCancelled()) {
            VantoResult stopped;
            stopped.vantoID = vanto.source;
            return stopped;
        }
        return compressFile(vanto, {format}, workFolder, request.quality, threads, request.parameters,
                            request.engine, nullptr, nullptr, services);
    };

    VantoResult result =
        replaceOriginal(vanto, family, std::nullopt, batchPlacement(vanto, request.outputRoot), limit >= 2,
                        produce, services.cancellation);
    // An empty slot means the producer was never called; a filled one keeps the other formats from
    // being compressed twice.
    if (!others.empty() && !slot && !services.cancellation.isCancelled()) slot = compressOthers();
    if (slot) result.exports.insert(result.exports.end(), slot->exports.begin(), slot->exports.end());
    // The merged result carries no duration and is not marked unsupported, whatever the
    // replacement reported.
    result.durationMS.reset();
    result.unsupported = false;
    return result;
}

}  // namespace quorvane
