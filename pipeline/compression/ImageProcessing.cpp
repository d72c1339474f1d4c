/*
 * Takes one file of a batch to its result. processFile() settles the formats and callbacks, then
 * either replaces the original or calls compressFile(), which chooses between a job of the engine
 * executable and compression in this process. When processing throws, failedImage() can build a
 * result with one failure for each format that formatsOfImage() lists. The services and callbacks
 * are borrowed for the length of a call.
 */
#include "ImageProcessing.h"

#include <algorithm>
#include <chrono>

#include "EngineCompression.h"
#include "EngineJob.h"
#include "FailureTexts.h"
#include "InProcessCompression.h"
#include "ReplacementInBatch.h"
#include "WorkingMemory.h"

namespace quorvane {

// Tests the reasons for staying in this process one by one, and starts an engine job only when
// none applies. The tests on the file and formats come before the size estimate, which has to read
// the image's dimensions.
VantoResult compressFile(const Vanto& vanto, std::vector<OutputFormat> formats,
                         const std::optional<std::string>& outputRoot, ExportQuality quality,
                         uint32_t threads, const QVStrategy& parameters,
                         const std::optional<EngineExecutable>& engine, const ExportsCallback& onExports,
                         const DocumentProgressCallback& onDocumentProgress,
                         const CompressionServices& services) {
    auto input = inputFormatFromPath(vanto.source);
    // PDF output exists only for document input; an unrecognised extension counts as no document.
    if (!(input && isDocument(*input)))
        formats.erase(std::remove(formats.begin(), formats.end(), OutputFormat::pdf), formats.end());
    // Nothing left to make, for example PDF alone asked of a photo: the result names the file and
    // has no exports.
    if (formats.empty()) {
        VantoResult empty;
        empty.vantoID = vanto.source;
        return empty;
    }
    if (!engine)
        return compressInProcess(vanto, formats, outputRoot, quality, threads, parameters, onExports,
                                 onDocumentProgress, services);
    const EngineExecutable& executable = *engine;
    const double probeSeconds = services.engineLimits.probeSeconds;
    auto inProcess = [&] {
        return compressInProcess(vanto, formats, outputRoot, quality, threads, parameters, onExports,
                                 onDocumentProgress, services);
    };

    // After an engine job of this batch hung, the engine gets no more images.
    if (services.engineTimedOut.isSet()) return inProcess();
    if (input) {
        if (isDocument(*input)) return inProcess();
        // The executable is asked whether it can handle PSD; one that cannot leaves the file to
        // this process.
        if (*input == InputFormat::psd &&
            !EngineJob::supports(EngineJob::Capability::psd, executable, probeSeconds))
            return inProcess();
    }
    bool wantsJPEG = std::find(formats.begin(), formats.end(), OutputFormat::jpg) != formats.end();
    if (quality == ExportQuality::extreme && wantsJPEG &&
        !EngineJob::supports(EngineJob::Capability::jpegSizeOrdering, executable, probeSeconds))
        return inProcess();
    // No estimate, because the size is unreadable or out of range, skips both memory tests and
    // still allows an engine job.
    auto estimate = estimatedWorkingBytes(services.engine->imageDimensions(vanto.source), formats);
    if (estimate) {
        if (services.engine->memoryBudget() < *estimate) return inProcess();
        // 5200 x 4000 with PNG is 832000000 bytes, above the limit of 805306368, so the executable
        // must support large rasters. The same image as JPEG alone is 499200000 and needs no such
        // support.
        if (*estimate >= kLargeRasterBytes &&
            !EngineJob::supports(EngineJob::Capability::largeRaster, executable, probeSeconds))
            return inProcess();
    }

    // One job per format when the caller wants to hear about each one.
    if (onExports && formats.size() >= 2) {
        VantoResult collected;
        collected.vantoID = vanto.source;
        for (OutputFormat format : formats) {
            // After a cancellation the remaining formats get no entry at all, not a failure.
            if (services.cancellation.isCancelled()) continue;
            // The null callback keeps the inner call out of this branch, so the recursion is one
            // level deep and each format is reported once, below. Each inner call also chooses its
            // route anew, with an estimate for its own format.
            VantoResult one = compressFile(vanto, {format}, outputRoot, quality, threads, parameters, engine,
                                           nullptr, nullptr, services);
            collected.exports.insert(collected.exports.end(), one.exports.begin(), one.exports.end());
            onExports(one.exports);
        }
        return collected;
    }

    std::optional<VantoResult> done;
    try {
        // The estimate goes along with the job. An exception leaves done empty, which leads to the
        // fallback below.
        done = EngineJob::withJobDirectory([&](const std::string& jobFolder) {
            return runEngineJob(jobFolder, parameters, vanto, quality, threads, formats, executable, estimate,
                                outputRoot, services);
        });
    } catch (const std::exception&) {
        // The run, its answer or its folder failed.
    }
    if (done) {
        if (onExports) onExports(done->exports);
        return std::move(*done);
    }
    // PSD files and large rasters get a second try in this process; for other images a failed job
    // becomes a failure for each format.
    bool large = estimate && *estimate >= kLargeRasterBytes;
    if ((input && *input == InputFormat::psd) || large) return inProcess();
    VantoResult failed;
    failed.vantoID = vanto.source;
    for (OutputFormat format : formats)
        failed.exports.push_back(ExportResult::failure(format, failure_text::kEngineFailed));
    return failed;
}

// Applies the same format rules as processFile() and compressFile() together, so a failure lists
// the formats the run would have made. With original format requested and no matching output the
// list is empty.
std::vector<OutputFormat> formatsOfImage(const Vanto& vanto, const BatchRequest& request) {
    auto input = inputFormatFromPath(vanto.source);
    std::vector<OutputFormat> formats = request.formats;
    if (request.usesOriginalFormat) {
        auto family = input ? sameFamilyOutput(*input) : std::nullopt;
        formats.clear();
        if (family) formats.push_back(*family);
    }
    if (!(input && isDocument(*input)))
        formats.erase(std::remove(formats.begin(), formats.end(), OutputFormat::pdf), formats.end());
    return formats;
}

// Builds the result from the request alone, without reading the image; the error's text is
// repeated in each entry.
VantoResult failedImage(const Vanto& vanto, const BatchRequest& request, std::exception_ptr error) {
    const std::string text = unexpectedErrorText(error);
    const auto input = inputFormatFromPath(vanto.source);
    const bool document = input && isDocument(*input);
    VantoResult result;
    result.vantoID = vanto.source;
    for (OutputFormat format : formatsOfImage(vanto, request)) {
        ExportResult entry = ExportResult::failure(format, text);
        if (document) {
            // Failures of documents carry the batch's quality and no size target.
            entry.quality = request.quality;
            entry.targetEligible = false;
        }
        result.exports.push_back(std::move(entry));
    }
    return result;
}

// Returns the file's complete result, while the callbacks report parts of it along the way.
VantoResult processFile(size_t index, const Vanto& vanto, const BatchRequest& request, uint32_t threads,
                        const std::set<size_t>& documentIndices, const BatchCallbacks& callbacks, int limit,
                        const CompressionServices& services) {
    auto input = inputFormatFromPath(vanto.source);
    std::optional<OutputFormat> family;
    if (input) family = sameFamilyOutput(*input);
    std::vector<OutputFormat> formats = request.formats;
    if (request.usesOriginalFormat) {
        // With original format requested, a file that has no output of its own family is marked
        // unsupported and left alone; no duration is recorded for it.
        if (!family) {
            VantoResult result;
            result.vantoID = vanto.source;
            result.preservedOriginal = kNoOriginalFormatNote;
            result.unsupported = true;
            return result;
        }
        formats = {*family};
    }
    auto start = std::chrono::steady_clock::now();

    bool isDocumentIndex = documentIndices.count(index) > 0;
    ExportsCallback onExports;
    // A single-format image has no intermediate result to report, so its exports arrive only with
    // the return value. Documents are reported even with one format.
    if (callbacks.onExports && (formats.size() >= 2 || isDocumentIndex)) {
        std::string source = vanto.source;
        // The source path is copied but callbacks is held by reference, so this function must not
        // be kept beyond the call.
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
    // The PDF value is only a filler when there is no family; the test for family below keeps it
    // from being used.
    OutputFormat own = family.value_or(OutputFormat::pdf);
    // An original is replaced only when its own format is among those asked for: a PNG exported
    // just as WebP goes through compressFile().
    bool replaces = request.replacesOriginals && family &&
                    std::find(formats.begin(), formats.end(), own) != formats.end();
    VantoResult result =
        replaces ? replaceInBatch(index, vanto, own, formats, request, threads, documentIndices, callbacks,
                                  limit, services)
                 : compressFile(vanto, formats, request.outputRoot, request.quality, threads,
                                request.parameters, request.engine, onExports, onDocumentProgress, services);
    if (request.recordsDurations) {
        auto elapsed = std::chrono::steady_clock::now() - start;
        // Whole milliseconds, rounded down: 2999999 ns gives 2.
        result.durationMS =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
            1000000;
    }
    return result;
}

}  // namespace quorvane
