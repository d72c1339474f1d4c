/*
 * Turns one document into a smaller PDF, or gives a result that says why not. compressDocument
 * wraps compressOpenedDocument and makes a failure entry of an exception; the inner function
 * checks the source, produces a file in a work folder, reopens that file to compare it with the
 * original, and then moves it to its destination. The order matters: nothing gets its final name
 * in the output folder before the checks have passed. Cancellation is asked between steps and
 * handed to the optimizer run.
 */
#include "PDFCompression.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "ChildProcess.h"
#include "DocumentExport.h"
#include "FileContents.h"
#include "FileError.h"
#include "PDFDocument.h"
#include "Paths.h"
#include "Publish.h"
#include "WorkFolder.h"
#include "qv_engine.h"

namespace quorvane {

namespace {

// Expects equal page counts, which the caller checks first, since it loops over the original's
// pages alone. Boxes are compared exactly, without tolerance, after page() has ordered their
// corners and cut the crop box; a page whose geometry cannot be read counts as a mismatch.
bool samePages(const PDFDocument& original, const PDFDocument& rewritten) {
    for (int i = 0; i < original.pageCount(); ++i) {
        auto before = original.page(i);
        auto after = rewritten.page(i);
        if (!before || !after) return false;
        if (!(before->mediaBox == after->mediaBox) || !(before->cropBox == after->cropBox) ||
            before->rotation != after->rotation)
            return false;
    }
    return true;
}

VantoResult compressOpenedDocument(const Vanto& vanto, const std::optional<std::string>& outputRoot,
                                   ExportQuality quality, const std::optional<std::string>& optimizer,
                                   const CancellationToken& cancellation) {
    const std::string& source = vanto.source;
    auto fail = [&](const std::string& text) { return documentFailure(text, source, quality); };
    const bool isAI = inputFormatFromPath(source) == InputFormat::ai;

    // Taken before any work, this size is what the new file is measured against and what the entry
    // reports as input.
    auto originalSize = currentFileSize(source);
    if (!originalSize || *originalSize <= 0) return fail(document_text::kEmptyOrUnreadable);

    auto original = openPDFDocument(source);
    if (!original || !original->hasCatalog()) return fail(unreadableDocumentText(source));
    if (original->hasFormOrSignature()) return fail(document_text::kFormOrSignature);
    if (cancellation.isCancelled()) return fail(document_text::kCancelled);

    // The work folder lies inside the target folder, so the finished file can be published by a
    // rename within one file system.
    std::string target = vanto.targetFolder(outputRoot, OutputFormat::pdf);
    std::optional<WorkFolder> work;
    try {
        createDirectories(target);
        work.emplace(target, kPDFWorkFolderPrefix);
    } catch (const FileError& error) {
        return fail(error.description());
    }
    // From here the work folder goes with `work` on every way out.
    std::string workFile = appendPathComponent(work->path(), kPDFWorkFileName);

    bool produced;
    if (optimizer) {
        auto [dpi, jpegQuality] = pdfOptimizerArguments(quality);
        ChildLimits limits;
        limits.addressSpaceBytes = pdfOptimizerAddressSpace(qv_memory_budget());
#if defined(__SANITIZE_ADDRESS__)
        // A sanitizer build of the optimizer maps far more address space than any
        // such limit allows; it is a test build and runs without one.
        limits.addressSpaceBytes = 0;
#endif
        // The optimizer takes resolution, JPEG quality, input and output in this order. Any
        // outcome but success counts as no file.
        produced = runChild(*optimizer, {std::to_string(dpi), std::to_string(jpegQuality), source, workFile},
                            work->path(), 0, true, cancellation, limits) == ChildOutcome::succeeded;
    } else {
        produced = original->write(workFile);
    }
    // Asked before looking at produced, so that a run killed by the cancellation is reported as
    // cancelled and not as an invalid PDF.
    if (cancellation.isCancelled()) return fail(document_text::kCancelled);
    if (!produced) return fail(document_text::kNoValidPDF);

    struct stat st;
    // lstat does not follow links, so a symbolic link left at this path is refused by the
    // regular-file test.
    if (lstat(workFile.c_str(), &st) != 0) return fail(FileError::posix(errno, workFile).description());
    if (!S_ISREG(st.st_mode) || st.st_size < 1) return fail(document_text::kNoValidPDF);
    const int64_t newSize = static_cast<int64_t>(st.st_size);
    {
        auto rewritten = PDFDocument::open(workFile);
        if (!rewritten || rewritten->pageCount() != original->pageCount())
            return fail(document_text::kNoValidPDF);
        if (!samePages(*original, *rewritten)) return fail(document_text::kPageGeometryMismatch);
    }
    original.reset();

    // An equal size counts as not smaller: 500000 bytes against 500000 keeps the original, and the
    // result then has a note but no export entry. An AI file skips this test.
    if (newSize >= *originalSize && !isAI) {
        VantoResult kept;
        kept.vantoID = source;
        kept.preservedOriginal = document_text::kNotSmallerNote;
        return kept;
    }
    // Last chance to stop: once the file is moved, the result is reported as a success even if a
    // cancellation follows.
    if (cancellation.isCancelled()) return fail(document_text::kCancelled);
    std::string destination;
    try {
        destination = moveIntoPlace(workFile, target, baseName(source), fileExtension(OutputFormat::pdf));
    } catch (const FileError& error) {
        return fail(error.description());
    }

    ExportResult entry;
    entry.format = OutputFormat::pdf;
    entry.destination = destination;
    entry.bytes = newSize;
    entry.inputBytes = *originalSize;
    entry.quality = quality;
    entry.targetEligible = false;
    VantoResult result;
    result.vantoID = source;
    result.exports.push_back(std::move(entry));
    return result;
}

}  // namespace

// The larger of the two values: a budget of 512 MiB gives 1 GiB, one of 4 GiB stays 4 GiB.
uint64_t pdfOptimizerAddressSpace(uint64_t memoryBudget) {
    return memoryBudget > kPDFOptimizerMinAddressSpace ? memoryBudget : kPDFOptimizerMinAddressSpace;
}

std::optional<std::string> pdfOptimizerBesideProgram() {
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::nullopt;
    std::string program(buffer, static_cast<size_t>(length));
    std::string optimizer = appendPathComponent(parentPath(program), kPDFOptimizerName);
    struct stat st;
    // The regular-file test is needed beside access, because a directory can have execute
    // permission too. stat follows links, so a link to an executable file is accepted.
    if (stat(optimizer.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(optimizer.c_str(), X_OK) != 0)
        return std::nullopt;
    return optimizer;
}

VantoResult documentFailure(const std::string& message, const std::string& source, ExportQuality quality) {
    ExportResult entry = ExportResult::failure(OutputFormat::pdf, message);
    entry.quality = quality;
    entry.targetEligible = false;
    VantoResult result;
    result.vantoID = source;
    result.exports.push_back(std::move(entry));
    return result;
}

VantoResult compressDocument(const Vanto& vanto, const std::optional<std::string>& outputRoot,
                             ExportQuality quality, const std::optional<std::string>& optimizer,
                             const CancellationToken& cancellation) {
    try {
        return compressOpenedDocument(vanto, outputRoot, quality, optimizer, cancellation);
    } catch (const std::exception&) {
        return documentFailure(document_text::kNoValidPDF, vanto.source, quality);
    }
}

DocumentOperations standardDocumentOperations() {
    DocumentOperations operations;
    operations.compressDocument = [](const Vanto& vanto, const std::optional<std::string>& outputRoot,
                                     ExportQuality quality, const CompressionServices& services) {
        return compressDocument(vanto, outputRoot, quality, pdfOptimizerBesideProgram(),
                                services.cancellation);
    };
    operations.exportPages = [](const Vanto& vanto, const std::vector<OutputFormat>& formats,
                                const std::optional<std::string>& outputRoot, ExportQuality quality,
                                const QVStrategy& parameters, const DocumentProgressCallback& onProgress,
                                const CompressionServices& services) {
        return exportDocumentPages(vanto, formats, outputRoot, quality, parameters, onProgress, services);
    };
    return operations;
}

}  // namespace quorvane
