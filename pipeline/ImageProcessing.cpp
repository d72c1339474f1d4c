/*
 * Takes one file of a batch from request to result. processFile settles the output formats, ties
 * the batch's callbacks to the file's source path and calls compressFile, which drops PDF for
 * inputs that are not documents and passes the rest to compressInProcess. Where no format is left,
 * the result comes back without any compression.
 */
#include "ImageProcessing.h"

#include <algorithm>
#include <chrono>

#include "InProcessCompression.h"

namespace quorvane {

VantoResult compressFile(const Vanto& vanto, std::vector<OutputFormat> formats,
                         const std::optional<std::string>& outputRoot, ExportQuality quality,
                         uint32_t threads, const QVStrategy& parameters,
                         const std::optional<std::string>& engine, const ExportsCallback& onExports,
                         const DocumentProgressCallback& onDocumentProgress,
                         const CompressionServices& services) {
    auto input = inputFormatFromPath(vanto.source);
    // An input of unknown format counts as no document, too. An image asked for PDF alone ends up
    // with an empty list and the empty result below.
    if (!(input && isDocument(*input)))
        formats.erase(std::remove(formats.begin(), formats.end(), OutputFormat::pdf), formats.end());
    if (formats.empty()) {
        VantoResult empty;
        empty.vantoID = vanto.source;
        return empty;
    }
    // The engine-executable path is not part of this program yet: every file is
    // compressed in this process, which is also what a missing engine means.
    (void)engine;
    return compressInProcess(vanto, formats, outputRoot, quality, threads, parameters, onExports,
                             onDocumentProgress, services);
}

VantoResult processFile(size_t index, const Vanto& vanto, const BatchRequest& request, uint32_t threads,
                        const std::set<size_t>& documentIndices, const BatchCallbacks& callbacks, int limit,
                        const CompressionServices& services) {
    (void)limit;
    auto input = inputFormatFromPath(vanto.source);
    auto family = input ? sameFamilyOutput(*input) : std::nullopt;
    std::vector<OutputFormat> formats = request.formats;
    if (request.usesOriginalFormat) {
        if (!family) {
            VantoResult result;
            result.vantoID = vanto.source;
            result.preservedOriginal = kNoOriginalFormatNote;
            result.unsupported = true;
            return result;
        }
        // The requested formats are replaced, not extended, so exactly one remains.
        formats = {*family};
    }
    auto start = std::chrono::steady_clock::now();

    bool isDocumentIndex = documentIndices.count(index) > 0;
    ExportsCallback onExports;
    // A single image with a single format gets no callback for its exports; they come with the
    // result.
    if (callbacks.onExports && (formats.size() >= 2 || isDocumentIndex)) {
        std::string source = vanto.source;
        // The source is copied but the callbacks are held by reference, so they must outlive the
        // compression. They are called directly, on whatever thread reports.
        onExports = [source, &callbacks](const std::vector<ExportResult>& exports) {
            callbacks.onExports(source, exports);
        };
    }
    DocumentProgressCallback onDocumentProgress;
    if (callbacks.onDocumentProgress) {
        std::string source = vanto.source;
        onDocumentProgress = [source, &callbacks](const DocumentExportProgress& progress) {
            callbacks.onDocumentProgress(source, progress);
        };
    }
    VantoResult result =
        compressFile(vanto, formats, request.outputRoot, request.quality, threads, request.parameters,
                     request.engine, onExports, onDocumentProgress, services);
    if (request.recordsDurations) {
        auto elapsed = std::chrono::steady_clock::now() - start;
        // The division drops fractions: 1,999,999 ns is recorded as 1 ms.
        result.durationMS =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
            1000000;
    }
    return result;
}

}  // namespace quorvane
