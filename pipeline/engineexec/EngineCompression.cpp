/*
 * Runs one image through the engine executable and turns what it leaves in the job folder into
 * published outputs. runEngineJob builds the command line, waits for the child, decodes its report
 * and hands each pair of format and entry to publishEngineOutput through collectEngineExports.
 * Trouble with the run or the report marks the executable failed and throws, while trouble with a
 * single output becomes a failed ExportResult, so the others still go out. The job folder has to
 * exist until runEngineJob returns, because outputs are moved or copied from it.
 */
#include "EngineCompression.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "CappedFile.h"
#include "ChildProcess.h"
#include "EngineJob.h"
#include "FailureTexts.h"
#include "FileContents.h"
#include "FileError.h"
#include "InProcessCompression.h"
#include "Paths.h"
#include "Publish.h"

namespace quorvane {

std::string strategyHex(const QVStrategy& parameters) {
    // The object is read as it lies in memory, so the engine has to use the same layout and byte
    // order of QVStrategy to read the digits back.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&parameters);
    std::string hex;
    hex.reserve(sizeof(QVStrategy) * 2);
    for (size_t i = 0; i < sizeof(QVStrategy); ++i) {
        char pair[3];
        // The zero padding keeps byte i at digits 2i and 2i+1: a byte of 10 gives "0a", not "a".
        // The third char of the buffer holds the terminator.
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

std::vector<std::string> engineJobArguments(const std::string& input, const std::string& jobFolder,
                                            ExportQuality quality, uint32_t threads,
                                            const QVStrategy& parameters,
                                            const std::vector<OutputFormat>& formats) {
    std::vector<std::string> arguments = {
        kEngineJobFlag,         input, jobFolder, std::string(rawValue(quality)), std::to_string(threads),
        strategyHex(parameters)};
    // The extensions come last because their number varies. Their order matters too, since the
    // report's entries are matched to the formats by position.
    for (OutputFormat format : formats) arguments.emplace_back(fileExtension(format));
    return arguments;
}

std::vector<ExportResult> collectEngineExports(const std::vector<OutputFormat>& formats,
                                               const std::vector<EngineJobResult>& entries,
                                               const EnginePublisher& publisher) {
    std::vector<ExportResult> exports;
    for (size_t i = 0; i < formats.size() && i < entries.size(); ++i)
        exports.push_back(publisher(formats[i], entries[i]));
    return exports;
}

namespace {

// The engine's file for one output: a regular file of at least one byte in a
// real folder (not a link to somewhere else) of the job folder.
int64_t engineOutputSize(const std::string& folder, const std::string& file) {
    struct stat st;
    // lstat describes a link itself, so a link to a folder fails S_ISDIR here. The check on the
    // file alone would not notice a linked parent.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw FileError::corruptFile(lastPathComponent(file));
    int64_t size = regularFileSize(file);
    if (size < 1) throw FileError::corruptFile(lastPathComponent(file));
    return size;
}

}  // namespace

ExportResult publishEngineOutput(OutputFormat format, const EngineJobResult& entry,
                                 const std::string& jobFolder, const std::string& base, const Vanto& vanto,
                                 const std::optional<std::string>& outputRoot, ExportQuality quality,
                                 std::optional<InputFormat> input, const ImageEngine& engine) {
    // This comes before any file access because an entry with an error need not have left a file.
    if (entry.error) return ExportResult::failure(format, *entry.error);
    const std::string extension(fileExtension(format));
    const std::string name = base + "." + extension;
    try {
        const std::string folder = appendPathComponent(jobFolder, folderTitle(format));
        const std::string file = appendPathComponent(folder, name);
        const int64_t size = engineOutputSize(folder, file);

        std::optional<std::vector<uint8_t>> bytes;
        // The bytes read for this check are kept, so that a copy further down publishes the very
        // bytes that were verified and does not read the file again.
        if (format == OutputFormat::png && entry.originalSizeFallback) {
            bytes = readFileCapped(file, static_cast<size_t>(size));
            if (bytes->empty() || !engine.verifyEncoded(bytes->data(), bytes->size(), QV_FORMAT_PNG))
                throw FileError::corruptFile(name);
        }

        const std::string target = vanto.targetFolder(outputRoot, format);
        createDirectories(target);
        std::optional<std::string> destination;
        if (!outputRoot) {
            try {
                destination = moveIntoPlace(file, target, base, extension);
            } catch (const FileError& error) {
                // Another file system than the job folder's: copy instead.
                if (error.kind() != FileError::Kind::posix ||
                    (error.code() != EXDEV && error.code() != EOPNOTSUPP))
                    throw;
            }
        }
        // Reached with an output root, or when the rename was refused with EXDEV or EOPNOTSUPP.
        // Any other rename error was rethrown and ends in the outer handlers as a failed result.
        if (!destination) {
            if (!bytes) bytes = readFileCapped(file, static_cast<size_t>(size));
            if (bytes->empty()) throw FileError::corruptFile(name);
            destination = publishOutput(bytes->data(), bytes->size(), target, base, extension);
        }

        ExportResult result;
        result.format = format;
        result.destination = *destination;
        // The size was taken before publishing, since a successful move leaves no file in the job
        // folder to measure.
        result.bytes = size;
        result.originalSizeFallback = entry.originalSizeFallback;
        // The engine may leave the input's size out; measure against the original
        // as the in-process path does, so the output still counts in the report.
        result.inputBytes =
            entry.inputBytes ? *entry.inputBytes : currentFileSize(vanto.source).value_or(vanto.bytes);
        result.quality = quality;
        // WebP made from PNG counts although the formats differ. With an unknown input both sides
        // are false, because an empty optional never equals png.
        result.targetEligible = (input && isSameFamily(format, *input)) ||
                                (format == OutputFormat::webp && input == InputFormat::png);
        return result;
    } catch (const FileError& error) {
        return ExportResult::failure(format, error.description());
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so this handler has to stand before the general
        // one for the memory text to be reported.
        return ExportResult::failure(format, failure_text::kOverMemoryBudget);
    } catch (const std::exception&) {
        return ExportResult::failure(format, FileError::corruptFile(name).description());
    }
}

VantoResult runEngineJob(const std::string& jobFolder, const QVStrategy& parameters, const Vanto& vanto,
                         ExportQuality quality, uint32_t threads, const std::vector<OutputFormat>& formats,
                         const EngineExecutable& executable, std::optional<uint64_t> estimate,
                         const std::optional<std::string>& outputRoot, const CompressionServices& services) {
    auto arguments = engineJobArguments(vanto.source, jobFolder, quality, threads, parameters, formats);
    // The final false selects the timed mode: no cancellation token is looked at, and the child
    // ends by itself or at jobSeconds.
    const ChildOutcome run =
        runChild(executable, arguments, jobFolder, services.engineLimits.jobSeconds, false);
    if (run != ChildOutcome::succeeded) {
        if (run == ChildOutcome::timedOut) services.engineTimedOut.set();
        EngineJob::markFailed(executable.path());
        throw EngineRunError(EngineRunError::Kind::executableLoad);
    }

    std::optional<std::vector<EngineJobResult>> entries;
    try {
        auto bytes =
            readFileCapped(appendPathComponent(jobFolder, kEngineReportFileName), kEngineReportMaxBytes);
        entries =
            decodeEngineReport(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const FileError&) {
        // An unreadable report is treated like one that does not decode, so both take the
        // corruptAnswer path below.
        entries.reset();
    }
    // Pairing by position needs equal lengths: two entries for three formats would silently drop
    // the third output.
    if (!entries || entries->size() != formats.size()) {
        EngineJob::markFailed(executable.path());
        throw EngineRunError(EngineRunError::Kind::corruptAnswer);
    }

    // Stays true only if there is an entry and each one carries exactly the too-large text. An
    // entry without an error compares unequal, so a single good output is enough to keep the
    // engine's results.
    bool allTooLarge = !entries->empty();
    for (const auto& entry : *entries)
        if (entry.error != std::optional<std::string>(failure_text::kDecodeTooLarge)) allTooLarge = false;
    // Nothing has been published yet, so all formats can be redone here. With an estimate of 600
    // MiB and a budget of 512 MiB this is skipped, and each output then fails with its too-large
    // text.
    if (allTooLarge && estimate && services.engine->memoryBudget() >= *estimate)
        return compressInProcess(vanto, formats, outputRoot, quality, 1, parameters, nullptr, nullptr,
                                 services);

    // The engine names its files after the input, so this base name serves both to find them and
    // to name the published ones.
    const std::string base = baseName(vanto.source);
    auto input = inputFormatFromPath(vanto.source);
    VantoResult result;
    result.vantoID = vanto.source;
    result.exports =
        collectEngineExports(formats, *entries, [&](OutputFormat format, const EngineJobResult& entry) {
            return publishEngineOutput(format, entry, jobFolder, base, vanto, outputRoot, quality, input,
                                       *services.engine);
        });
    return result;
}

}  // namespace quorvane
