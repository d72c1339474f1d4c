/*
 * Turns one queued file into a list of per-format results. compressInProcess wraps
 * compressImageOrDocument and changes an escaping exception into failure entries. Documents go on
 * to compressDocumentFile and the operations the services supply, while an image is decoded once
 * and encodeAndPublish then works from those shared pixels for one format after another. A large
 * enough job splits that loop over two threads, WebP on one and the other formats on the second,
 * and sorts the entries back into the requested order. The engine must outlive the call's buffers,
 * because pixels and encodings are released through it.
 */
#include "InProcessCompression.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "FailureTexts.h"
#include "FileContents.h"
#include "FileError.h"
#include "Paths.h"
#include "Publish.h"
#include "WorkingMemory.h"

namespace quorvane {

namespace {

// The decoded pixels, released through the engine on every way out.
class DecodedImage {
  public:
    explicit DecodedImage(const ImageEngine& engine) : engine_(engine) {}
    ~DecodedImage() {
        // The pointer is null before a decode and after a failed one, so an early return releases
        // nothing.
        if (image.rgba) engine_.release(image.rgba);
    }
    // A copy would hold the same pointer and release the pixels a second time.
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    QVImage image{nullptr, 0, 0};

  private:
    const ImageEngine& engine_;
};

// An encoder's result taken over without copying and released through the engine.
class EncodedBytes {
  public:
    // Takes ownership of the buffer at once, so the encoding is released even if publishing
    // throws.
    EncodedBytes(QVBuffer buffer, const ImageEngine& engine) : buffer_(buffer), engine_(engine) {}
    ~EncodedBytes() {
        if (buffer_.data) engine_.release(buffer_.data);
    }
    EncodedBytes(const EncodedBytes&) = delete;
    EncodedBytes& operator=(const EncodedBytes&) = delete;
    // Either a null pointer or a zero size means that no encoding was made. A zero-size buffer
    // with a pointer is still released by the destructor.
    bool empty() const { return buffer_.data == nullptr || buffer_.size == 0; }
    const uint8_t* data() const { return buffer_.data; }
    size_t size() const { return buffer_.size; }

  private:
    QVBuffer buffer_;
    const ImageEngine& engine_;
};

std::string decodeFailureText(QVDecodeStatus status) {
    switch (status) {
        case QV_DECODE_MISMATCH:
            return failure_text::kDecodeMismatch;
        case QV_DECODE_TOO_LARGE:
            return failure_text::kDecodeTooLarge;
        case QV_DECODE_ANIMATED:
            return failure_text::kDecodeAnimated;
        // The caller has already dealt with QV_DECODE_OK, so what lands here is a failure without
        // a text of its own.
        default:
            return failure_text::kDecodeFailed;
    }
}

VantoResult resultFor(const Vanto& vanto, std::vector<ExportResult> exports) {
    VantoResult result;
    result.vantoID = vanto.source;
    result.exports = std::move(exports);
    return result;
}

std::vector<ExportResult> failEach(const std::vector<OutputFormat>& formats, const std::string& text) {
    std::vector<ExportResult> exports;
    for (OutputFormat format : formats) exports.push_back(ExportResult::failure(format, text));
    return exports;
}

// Writes the bytes and describes them in an entry. Only a FileError becomes a failure here; other
// exceptions travel on to the caller's guard.
ExportResult publishSuccess(OutputFormat format, const uint8_t* data, size_t size, bool fallback,
                            InputFormat input, ExportQuality quality, const Vanto& vanto,
                            int64_t originalSize, const std::optional<std::string>& outputRoot) {
    std::string destination;
    try {
        destination = publishOutput(data, size, vanto.targetFolder(outputRoot, format),
                                    baseName(vanto.source), fileExtension(format));
    } catch (const FileError& error) {
        return ExportResult::failure(format, error.description());
    }
    ExportResult entry;
    entry.format = format;
    entry.destination = destination;
    entry.bytes = static_cast<int64_t>(size);
    entry.originalSizeFallback = fallback;
    entry.inputBytes = originalSize;
    entry.quality = quality;
    // Besides the input's own family, WebP made from a PNG is eligible.
    entry.targetEligible =
        isSameFamily(format, input) || (format == OutputFormat::webp && input == InputFormat::png);
    return entry;
}

// Failures of documents carry the batch's quality and no size target.
std::vector<ExportResult> failEachDocument(const std::vector<OutputFormat>& formats, ExportQuality quality) {
    std::vector<ExportResult> exports = failEach(formats, failure_text::kDocumentsUnavailable);
    for (auto& e : exports) {
        e.quality = quality;
        e.targetEligible = false;
    }
    return exports;
}

// Works in one of two ways. Without a callback, or with fewer than two formats, it runs the
// document operations directly. Otherwise it calls compressInProcess once per format, which leads
// back here with a single format and no callback, so the recursion is one level deep.
VantoResult compressDocumentFile(const Vanto& vanto, const std::vector<OutputFormat>& formats,
                                 const std::optional<std::string>& outputRoot, ExportQuality quality,
                                 uint32_t threads, const QVStrategy& strategy,
                                 const ExportsCallback& onExports,
                                 const DocumentProgressCallback& onDocumentProgress,
                                 const CompressionServices& services) {
    const DocumentOperations& ops = services.documents;
    if (!onExports || formats.size() < 2) {
        bool wantsPDF = std::find(formats.begin(), formats.end(), OutputFormat::pdf) != formats.end();
        std::vector<OutputFormat> pageFormats;
        for (OutputFormat f : formats)
            if (f != OutputFormat::pdf) pageFormats.push_back(f);
        // Stays an empty result when pdf is not wanted, so the joining below needs no special
        // case.
        VantoResult compressed = resultFor(vanto, {});
        if (wantsPDF) {
            // The document operations are optional; an absent one gives failure entries instead of
            // a call.
            if (ops.compressDocument)
                compressed = ops.compressDocument(vanto, outputRoot, quality, services);
            else
                compressed.exports = failEachDocument({OutputFormat::pdf}, quality);
        }
        // The PDF entry comes first and the page entries follow, wherever pdf stood in the
        // request.
        std::vector<ExportResult> exports = compressed.exports;
        if (!pageFormats.empty()) {
            std::vector<ExportResult> pages;
            if (ops.exportPages)
                pages = ops.exportPages(vanto, pageFormats, outputRoot, quality, strategy, onDocumentProgress,
                                        services);
            else
                pages = failEachDocument(pageFormats, quality);
            exports.insert(exports.end(), pages.begin(), pages.end());
        }
        if (onExports) onExports(exports);
        VantoResult result = resultFor(vanto, std::move(exports));
        // Only the PDF compression can set this, since the page export returns bare entries.
        result.preservedOriginal = compressed.preservedOriginal;
        return result;
    }
    VantoResult result = resultFor(vanto, {});
    // The order is fixed and does not follow the request. A format named twice is handled once,
    // because this list drives the loop.
    for (OutputFormat format :
         {OutputFormat::pdf, OutputFormat::jpg, OutputFormat::webp, OutputFormat::png}) {
        if (std::find(formats.begin(), formats.end(), format) == formats.end()) continue;
        // Formats not yet started when the batch is cancelled get no entry at all; finished ones
        // keep theirs.
        if (services.cancellation.isCancelled()) continue;
        // The null callback sends the inner call down the direct branch and leaves reporting to
        // this loop, so the entries are reported once. Errors come back as entries for this
        // format, and the next one still runs.
        VantoResult one = compressInProcess(vanto, {format}, outputRoot, quality, threads, strategy, nullptr,
                                            onDocumentProgress, services);
        result.exports.insert(result.exports.end(), one.exports.begin(), one.exports.end());
        onExports(one.exports);
        if (!result.preservedOriginal && one.preservedOriginal)
            result.preservedOriginal = one.preservedOriginal;
    }
    return result;
}

// The per-format step with its last line of defence: an allocation failure or
// another unexpected error ends this format only.
ExportResult encodeAndPublishGuarded(OutputFormat format, const QVImage& image, const QVStrategy& strategy,
                                     InputFormat input, ExportQuality quality, const Vanto& vanto,
                                     int64_t originalSize, uint32_t threads,
                                     const std::optional<std::string>& outputRoot,
                                     const CompressionServices& services) noexcept {
    // This also runs as the body of a std::thread, where an escaping exception would terminate the
    // process, so the error is turned into an entry here.
    try {
        return encodeAndPublish(format, image, strategy, input, quality, vanto, originalSize, threads,
                                outputRoot, services);
    } catch (...) {
        return ExportResult::failure(format, unexpectedErrorText(std::current_exception()));
    }
}

}  // namespace

bool isValidPNGData(const std::vector<uint8_t>& bytes, const ImageEngine& engine) {
    // data() of an empty vector may be null, so the engine is not asked.
    if (bytes.empty()) return false;
    return engine.verifyEncoded(bytes.data(), bytes.size(), QV_FORMAT_PNG);
}

// Every condition must hold. The cheap checks on the request come first and the machine's facts
// are asked last.
bool usesParallelEncode(uint32_t threads, ExportQuality quality, InputFormat input,
                        const std::vector<OutputFormat>& imageFormats, uint32_t width, uint32_t height,
                        const SystemFacts& system) {
    if (threads < 3) return false;
    if (quality != ExportQuality::balanced || input != InputFormat::png) return false;
    if (imageFormats.size() < 2) return false;
    // Exactly one WebP is required because the split gives one index to the WebP worker; a second
    // WebP would fall to the other worker.
    if (std::count(imageFormats.begin(), imageFormats.end(), OutputFormat::webp) != 1) return false;
    // Both sides are widened before multiplying, since 70000 x 70000 is 4,900,000,000 and would
    // wrap in 32 bits. The limit itself is enough: 4000 x 2000 gives 8,000,000 and passes, 4000 x
    // 1999 gives 7,996,000 and does not.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) < kParallelMinPixels) return false;
    return system.activeProcessorCount() >= kParallelMinProcessors &&
           system.physicalMemory() >= kParallelMinMemory;
}

// Has two endings. In another family than the input's, the encoding is published whatever its
// size. In the same family it must be smaller than the original, or the original bytes are
// published instead. Exceptions other than FileError leave this method, which is why the loops
// call it through encodeAndPublishGuarded.
ExportResult encodeAndPublish(OutputFormat format, const QVImage& image, const QVStrategy& strategy,
                              InputFormat input, ExportQuality quality, const Vanto& vanto,
                              int64_t originalSize, uint32_t threads,
                              const std::optional<std::string>& outputRoot,
                              const CompressionServices& services) {
    const ImageEngine& engine = *services.engine;
    auto outputCode = engineCode(format);
    if (!outputCode) return ExportResult::failure(format, failure_text::kChooseImageFormat);

    std::vector<QVFaceRegion> faces;
    // Faces matter for PNG output only, and balanced quality skips them unless the input is a PNG
    // too. A JPEG to PNG at balanced skips detection; a PNG to PNG at balanced runs it.
    if (format == OutputFormat::png && !(quality == ExportQuality::balanced && input != InputFormat::png) &&
        services.detectFaces)
        faces = services.detectFaces(image);

    std::vector<uint8_t> original;
    // The engine gets the original file's bytes for PNG to PNG when faces were found or the
    // quality is lossless. This has to follow the detection, as it depends on its result.
    bool passOriginal = format == OutputFormat::png && input == InputFormat::png &&
                        (!faces.empty() || quality == ExportQuality::lossless);
    if (passOriginal) {
        try {
            original = readFileContents(vanto.source);
        } catch (const FileError& error) {
            return ExportResult::failure(format, error.description());
        }
        // The file may have changed since it was measured: the engine is told the
        // size of the bytes it is handed, and the output is measured against them.
        originalSize = static_cast<int64_t>(original.size());
    }

    // The engine receives a pointer to this copy, so nothing it writes there reaches the caller's
    // strategy, which two workers may be reading at the same time.
    QVStrategy privateStrategy = strategy;
    // Without the original bytes the engine still gets their size. A negative size is raised to 0
    // first, because -1 cast to size_t would become the largest possible value.
    EncodedBytes encoded(
        engine.encode(
            &image, sourceCode(input), *outputCode, engineCode(quality),
            passOriginal ? original.data() : nullptr,
            passOriginal ? original.size() : static_cast<size_t>(std::max<int64_t>(originalSize, 0)),
            faces.empty() ? nullptr : faces.data(), faces.size(), threads, &privateStrategy),
        engine);
    // clear() alone keeps the capacity. The shrink request lets the memory go before the file may
    // be read again below.
    original.clear();
    original.shrink_to_fit();

    // The original bytes are in another format, so they cannot stand in for a missing or larger
    // encoding.
    if (!isSameFamily(format, input)) {
        if (encoded.empty()) {
            // The side limits only explain an encode that gave nothing; they do not prevent the
            // attempt. A side of 16383 is within the WebP limit, 16384 is over it.
            if (format == OutputFormat::webp && (image.width > kWebPMaxSide || image.height > kWebPMaxSide))
                return ExportResult::failure(format, failure_text::kWebPSideLimit);
            if (format == OutputFormat::jpg && (image.width > kJPEGMaxSide || image.height > kJPEGMaxSide))
                return ExportResult::failure(format, failure_text::kJPEGSideLimit);
            return ExportResult::failure(
                format, std::string(failure_text::kCannotEncodeAs) + std::string(title(format)));
        }
        return publishSuccess(format, encoded.data(), encoded.size(), false, input, quality, vanto,
                              originalSize, outputRoot);
    }

    // The encoding must be strictly smaller. Against an original of 100,000 bytes, 99,999 is
    // published as encoded, while 100,000 falls through to the original, as does an empty
    // encoding.
    if (!encoded.empty() && static_cast<int64_t>(encoded.size()) < originalSize)
        return publishSuccess(format, encoded.data(), encoded.size(), false, input, quality, vanto,
                              originalSize, outputRoot);

    // Not smaller: publish the original bytes, unchanged.
    std::vector<uint8_t> bytes;
    // The file is read afresh, since the earlier copy, if there was one, has been let go.
    try {
        bytes = readFileContents(vanto.source);
    } catch (const FileError& error) {
        return ExportResult::failure(format, error.description());
    }
    // A PNG that fails verification ends as a corrupt-file failure and is not copied to the
    // output.
    if (format == OutputFormat::png && !isValidPNGData(bytes, engine))
        return ExportResult::failure(format, FileError::corruptFile(vanto.name()).description());
    // The copy is the original as read now: its size is the input's size.
    return publishSuccess(format, bytes.data(), bytes.size(), true, input, quality, vanto,
                          static_cast<int64_t>(bytes.size()), outputRoot);
}

namespace {

// Settles the cheap refusals before the expensive decode: file type, formats left, memory, then
// decoding. Failures up to that point are only in the returned result; onExports hears of formats
// that reached the encode step.
VantoResult compressImageOrDocument(const Vanto& vanto, const std::vector<OutputFormat>& formats,
                                    const std::optional<std::string>& outputRoot, ExportQuality quality,
                                    uint32_t threads, const QVStrategy& strategy,
                                    const ExportsCallback& onExports,
                                    const DocumentProgressCallback& onDocumentProgress,
                                    const CompressionServices& services) {
    const ImageEngine& engine = *services.engine;
    auto input = inputFormatFromPath(vanto.source);
    if (input && isDocument(*input))
        return compressDocumentFile(vanto, formats, outputRoot, quality, threads, strategy, onExports,
                                    onDocumentProgress, services);
    if (!input) return resultFor(vanto, failEach(formats, failure_text::kUnsupportedFormat));

    std::vector<OutputFormat> imageFormats;
    for (OutputFormat f : formats)
        if (f != OutputFormat::pdf) imageFormats.push_back(f);
    // An image asked for pdf alone gives an empty result, not a failure.
    if (imageFormats.empty()) return resultFor(vanto, {});

    // Checked before decoding, so an image over the budget is never loaded. An estimate equal to
    // the budget passes, and when no estimate can be made the decode goes ahead.
    auto estimate = estimatedWorkingBytes(engine.imageDimensions(vanto.source), imageFormats);
    if (estimate && engine.memoryBudget() < *estimate)
        return resultFor(vanto, failEach(imageFormats, failure_text::kOverMemoryBudget));

    // Lives until the method returns, which is after the second thread is joined, so both workers
    // can read the pixels without a lock.
    DecodedImage decoded(engine);
    std::string type(typeIdentifier(*input));
    QVDecodeStatus status = engine.decodeFile(vanto.source.c_str(), type.c_str(), &decoded.image);
    if (status != QV_DECODE_OK) {
        decoded.image.rgba = nullptr;  // a failed decode leaves its output untouched
        return resultFor(vanto, failEach(imageFormats, decodeFailureText(status)));
    }

    // The size is taken from the file as it is now; the size recorded with the queued item serves
    // only when that cannot be read.
    int64_t originalSize = currentFileSize(vanto.source).value_or(vanto.bytes);
    const QVImage& image = decoded.image;
    std::vector<ExportResult> exports;

    if (usesParallelEncode(threads, quality, *input, imageFormats, image.width, image.height,
                           *services.system)) {
        // usesParallelEncode has made sure that one WebP is present, so the search finds it.
        size_t webpIndex = static_cast<size_t>(
            std::find(imageFormats.begin(), imageFormats.end(), OutputFormat::webp) - imageFormats.begin());
        std::mutex boxLock;
        std::vector<std::pair<size_t, ExportResult>> box;
        // Worker 0 takes the WebP and worker 1 the rest in request order. With jpg, webp, png the
        // WebP index is 1, so worker 0 does index 1 and worker 1 does 0 and 2.
        auto slot = [&](int worker) {
            std::vector<std::pair<size_t, ExportResult>> mine;
            for (size_t i = 0; i < imageFormats.size(); ++i) {
                if ((worker == 0) != (i == webpIndex)) continue;
                ExportResult entry =
                    encodeAndPublishGuarded(imageFormats[i], image, strategy, *input, quality, vanto,
                                            originalSize, threads, outputRoot, services);
                // Called outside the lock and from both threads, possibly at the same moment, so
                // the callback must cope with that. It runs before the entry is moved away.
                if (onExports) onExports({entry});
                mine.emplace_back(i, std::move(entry));
            }
            // Taken once per worker, after its encodes are done, so the lock never holds up the
            // other worker's encoding.
            std::lock_guard<std::mutex> lock(boxLock);
            for (auto& pair : mine) box.push_back(std::move(pair));
        };
        // Stays not joinable if the thread cannot be started, which the check after slot(1) uses
        // to run the WebP work here.
        std::thread second;
        try {
            second = std::thread([&] { slot(0); });
        } catch (const std::system_error&) {
            // No thread to be had: the WebP worker runs here after the other one.
        }
        slot(1);
        // The thread uses this method's locals by reference, so it must end before they are read
        // or destroyed.
        if (second.joinable())
            second.join();
        else
            slot(0);
        std::lock_guard<std::mutex> lock(boxLock);
        // Entries arrive in order of completion. Their indices are distinct, so sorting by index
        // restores the requested order exactly.
        std::sort(box.begin(), box.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& pair : box) exports.push_back(std::move(pair.second));
    } else {
        for (OutputFormat format : imageFormats) {
            ExportResult entry = encodeAndPublishGuarded(format, image, strategy, *input, quality, vanto,
                                                         originalSize, threads, outputRoot, services);
            if (onExports) onExports({entry});
            exports.push_back(std::move(entry));
        }
    }
    return resultFor(vanto, std::move(exports));
}

}  // namespace

VantoResult compressInProcess(const Vanto& vanto, const std::vector<OutputFormat>& formats,
                              const std::optional<std::string>& outputRoot, ExportQuality quality,
                              uint32_t threads, const QVStrategy& strategy, const ExportsCallback& onExports,
                              const DocumentProgressCallback& onDocumentProgress,
                              const CompressionServices& services) {
    try {
        return compressImageOrDocument(vanto, formats, outputRoot, quality, threads, strategy, onExports,
                                       onDocumentProgress, services);
    } catch (...) {
        // Only the formats this call produces: an image reaches PDF through the merge.
        auto input = inputFormatFromPath(vanto.source);
        std::vector<OutputFormat> produced;
        for (OutputFormat f : formats)
            if (f != OutputFormat::pdf || (input && isDocument(*input))) produced.push_back(f);
        return resultFor(vanto, failEach(produced, unexpectedErrorText(std::current_exception())));
    }
}

// Rethrows the error so that the catch clauses can sort it by type. Their order counts: bad_alloc
// is also a std::exception and would lose its memory text if the general clause came first. The
// pointer must not be null, as rethrow_exception requires an actual exception.
std::string unexpectedErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return failure_text::kOverMemoryBudget;
    } catch (const FileError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return std::string(failure_text::kUnexpectedError) + e.what();
    } catch (...) {
        return std::string(failure_text::kUnexpectedError) + failure_text::kUnknownError;
    }
}

}  // namespace quorvane
