/*
 * Replaces an original in place with a smaller file of the same family, or leaves it alone and
 * reports why. replaceOriginal screens the request, takes a snapshot of the original and turns
 * exceptions into failure entries; replaceChecked has the producer write a candidate into a
 * private folder beside the original, validates it, then either publishes it through deferOffer or
 * hands it to swapIntoPlace. That one snapshot is the reference throughout: sizes are measured
 * against it, and the original must still equal it just before the swap.
 */
#include "ReplaceOriginal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "FileContents.h"
#include "FileError.h"
#include "FileMetadata.h"
#include "InputFormat.h"
#include "Paths.h"
#include "PreviewOriginalSnapshots.h"
#include "Publish.h"
#include "Uuid.h"
#include "WorkFolder.h"

namespace quorvane {

namespace {

namespace text = replacement_text;

// The private folder of one replacement, removed with everything in it on every
// way out, unless the swap left in it a file that must not be lost.
class ReplaceFolder {
  public:
    explicit ReplaceFolder(const std::string& parent)
        : path_(appendPathComponent(parent, std::string(kReplaceFolderPrefix) + newUUIDString())) {
        errno = 0;
        if (mkdir(path_.c_str(), 0700) != 0) throw FileError::posix(errno != 0 ? errno : EIO, path_);
        // mkdir's mode passes through the umask; say 0700 exactly.
        if (chmod(path_.c_str(), 0700) != 0) {
            // The error is saved first because rmdir may overwrite errno. The folder has to be
            // removed here, since a destructor does not run for an object whose constructor
            // throws.
            int e = errno != 0 ? errno : EIO;
            rmdir(path_.c_str());
            throw FileError::posix(e, path_);
        }
    }
    ~ReplaceFolder() {
        if (!keep_) removeItemQuietly(path_);
    }
    ReplaceFolder(const ReplaceFolder&) = delete;
    ReplaceFolder& operator=(const ReplaceFolder&) = delete;

    const std::string& path() const { return path_; }
    void keep() { keep_ = true; }

  private:
    std::string path_;
    bool keep_ = false;
};

// Leaves exports empty, so the outcome reads as a note about a kept original; failureEntry adds a
// failed export as well.
VantoResult noteOnly(const Vanto& vanto, std::string note, bool didNotShrink = false) {
    VantoResult result;
    result.vantoID = vanto.source;
    result.preservedOriginal = std::move(note);
    result.originalDidNotShrink = didNotShrink;
    return result;
}

VantoResult failureEntry(const Vanto& vanto, OutputFormat format, const std::string& message) {
    VantoResult result;
    result.vantoID = vanto.source;
    result.exports.push_back(ExportResult::failure(format, message));
    result.preservedOriginal = message;
    return result;
}

// The platform's no-permission write error for the file.
FileError noWritePermission(const std::string& path) {
    return FileError(FileError::Kind::posix, EACCES,
                     "未能存储文件“" + lastPathComponent(path) + "”，因为您没有权限。");
}

// An output entry with only what a replacement or its deferred copy reports.
ExportResult reportedExport(OutputFormat format, const std::string& destination, int64_t bytes,
                            int64_t originalSize, const ExportResult& candidate) {
    ExportResult entry;
    entry.format = format;
    entry.destination = destination;
    entry.bytes = bytes;
    entry.inputBytes = originalSize;
    entry.quality = candidate.quality;
    entry.targetEligible = candidate.targetEligible;
    return entry;
}

// The separator test rejects siblings that share a prefix: for folder "/a/w", "/a/w/x" passes,
// while "/a/w2/x" has "2" where the slash must be. The length test rejects the folder itself and
// keeps the index in range.
bool isInside(const std::string& path, const std::string& folder) {
    std::string standard = standardizedPath(path);
    std::string root = standardizedPath(folder);
    return standard.size() > root.size() + 1 && standard.compare(0, root.size(), root) == 0 &&
           standard[root.size()] == '/';
}

// The deferred offer: the smaller result that missed its size target is published
// as a normal output and recorded, the original is left alone.
VantoResult deferOffer(const Vanto& vanto, OutputFormat format, InputFormat input,
                       const ReplacementPlacement& placement, const ReplacementFileSnapshot& original,
                       const std::string& candidatePath, const ExportResult& candidate) {
    // The candidate lies in the private folder, which is removed on return, so its bytes are
    // published elsewhere before the offer is recorded.
    std::vector<uint8_t> bytes = readFileContents(candidatePath);
    std::string published =
        publishOutput(bytes.data(), bytes.size(), vanto.targetFolder(placement.outputRoot, format),
                      baseName(vanto.source), fileExtension(format));
    ExportResult copy = reportedExport(format, published, *candidate.bytes, original.bytes, candidate);

    VantoResult result;
    result.vantoID = vanto.source;
    result.exports.push_back(copy);
    auto output = ReplacementFileSnapshot::take(published);
    auto now = ReplacementFileSnapshot::take(vanto.source);
    // An offer is recorded only if it could still be carried out: the published file is readable,
    // has the candidate's size and is not the source itself, and the original still equals its
    // snapshot. If one condition fails, the published copy stays in exports and a note takes the
    // place of the offer.
    bool offered = copy.missedSizeTarget() && isSameFamily(format, input) &&
                   standardizedPath(published) != standardizedPath(vanto.source) && output &&
                   output->bytes == *candidate.bytes && now && *now == original;
    if (offered)
        result.replacement = ResultReplacement{
            vanto, copy, original, *output, placement.outputRoot, placement.usesDefaultOutput};
    else
        result.preservedOriginal = text::kChangedBeforeOffer;
    return result;
}

// Steps from the permission check on; file errors are thrown to the caller.
VantoResult replaceChecked(const Vanto& vanto, OutputFormat format, InputFormat input,
                           const ReplacementFileSnapshot& snapshot,
                           const std::optional<ReplacementPlacement>& placement,
                           const ReplacementProducer& producer, const CancellationToken& cancellation,
                           const ReplacementOptions& options) {
    const std::string& source = vanto.source;
    // Renaming over a file needs write permission on its folder, not on the file, so without this
    // test a read-only original could be replaced.
    if (access(source.c_str(), W_OK) != 0) throw noWritePermission(source);

    // Placing the folder beside the original keeps the candidate on the same file system in the
    // usual case, which rename and exchange both require.
    ReplaceFolder folder(parentPath(source));
    // An empty producer yields a result without exports, which ends below as a compression
    // failure.
    VantoResult produced = producer ? producer(format, folder.path()) : VantoResult();
    if (cancellation.isCancelled()) return noteOnly(vanto, text::kStopped);

    // For PDF, a producer may return no export but a note; that counts as a result that did not
    // shrink, not as a failure.
    if (format == OutputFormat::pdf && produced.exports.empty()) {
        if (produced.preservedOriginal) return noteOnly(vanto, *produced.preservedOriginal, true);
        return failureEntry(vanto, format, text::kCompressionFailed);
    }
    if (produced.exports.empty()) return failureEntry(vanto, format, text::kCompressionFailed);
    ExportResult candidate = produced.exports.front();
    if (!candidate.destination || !candidate.bytes)
        return failureEntry(vanto, format, candidate.error ? *candidate.error : text::kCompressionFailed);
    if (*candidate.bytes <= 0) return failureEntry(vanto, format, text::kResultUnreadable);
    // Equal size is not enough: a 1000-byte candidate for a 1000-byte original is dropped, one of
    // 999 bytes goes on.
    if (*candidate.bytes >= snapshot.bytes) return noteOnly(vanto, text::kNotSmaller, true);

    // The candidate must be a regular file of the reported size inside the work
    // folder: only such a file can be swapped without moving anything else.
    const std::string candidatePath = *candidate.destination;
    struct stat st;
    errno = 0;
    if (lstat(candidatePath.c_str(), &st) != 0)
        throw FileError::posix(errno != 0 ? errno : EIO, candidatePath);
    if (!S_ISREG(st.st_mode) || static_cast<int64_t>(st.st_size) != *candidate.bytes ||
        !isInside(candidatePath, folder.path()))
        return failureEntry(vanto, format, text::kResultSizeMismatch);
    candidate.inputBytes = snapshot.bytes;

    // Deferral branches off before the metadata copy and the preview, which serve only a real
    // swap.
    if (placement && candidate.missedSizeTarget())
        return deferOffer(vanto, format, input, *placement, snapshot, candidatePath, candidate);

    // Metadata goes onto the candidate while it is still private, so the file already carries it
    // when it appears at the original's path.
    copyFileMetadata(source, candidatePath);
    // The preview has to be made before the swap, because afterwards the source path holds the
    // candidate. Checking the original after this step also covers changes made during compression
    // and the metadata copy.
    auto preview = PreviewOriginalSnapshots::make({source});
    auto now = ReplacementFileSnapshot::take(source);
    if (!now || !(*now == snapshot)) return failureEntry(vanto, format, text::kChangedWhileCompressing);
    // This is the last point at which cancellation is honoured; once swapIntoPlace starts, it runs
    // to its own outcome.
    if (cancellation.isCancelled()) return noteOnly(vanto, text::kStopped);

    SwapResult swap = swapIntoPlace(candidatePath, *candidate.bytes, source, snapshot, options.swap);
    // This must come before the return below, or the folder's destructor would delete a changed
    // original that could not be moved out.
    if (swap.keepFolder) folder.keep();
    if (swap.outcome != SwapOutcome::replaced)
        return failureEntry(vanto, format, text::kChangedWhileCompressing);

    VantoResult result;
    result.vantoID = source;
    // The destination is the source path itself, which is how replaceFromResult recognises a
    // completed swap.
    result.exports.push_back(reportedExport(format, source, *candidate.bytes, snapshot.bytes, candidate));
    result.originalSnapshot = std::move(preview);
    return result;
}

}  // namespace

VantoResult replaceOriginal(const Vanto& vanto, std::optional<OutputFormat> format,
                            const std::optional<ReplacementFileSnapshot>& expectedOriginal,
                            const std::optional<ReplacementPlacement>& placement, bool requiresSingleLink,
                            const ReplacementProducer& producer, const CancellationToken& cancellation,
                            const ReplacementOptions& options) {
    auto input = inputFormatFromPath(vanto.source);
    if (!format || !input || !isSameFamily(*format, *input)) return noteOnly(vanto, text::kNoFamily);
    if (cancellation.isCancelled()) return noteOnly(vanto, text::kStopped);

    auto snapshot = ReplacementFileSnapshot::take(vanto.source);
    // An original that is unreadable, differs from the expected identity or has further hard links
    // where a single link is required is turned away before a work folder exists.
    if (!snapshot || (expectedOriginal && !(*expectedOriginal == *snapshot)) ||
        (requiresSingleLink && !snapshot->isSingleLink))
        return failureEntry(vanto, *format, text::kOriginalUnreadable);

    // Unwinding destroys the ReplaceFolder before a handler runs, so the private folder is cleaned
    // up by the time the failure entry is built. bad_alloc derives from std::exception and
    // therefore has to be caught ahead of it to be reported as ENOMEM.
    try {
        return replaceChecked(vanto, *format, *input, *snapshot, placement, producer, cancellation, options);
    } catch (const FileError& error) {
        return failureEntry(vanto, *format, std::string(text::kCannotReplace) + error.description());
    } catch (const std::bad_alloc&) {
        return failureEntry(vanto, *format,
                            std::string(text::kCannotReplace) + FileError::posix(ENOMEM).description());
    } catch (const std::exception& error) {
        return failureEntry(vanto, *format, std::string(text::kCannotReplace) + error.what());
    }
}

}  // namespace quorvane
