// What one batch is asked to do, and the callbacks through which it reports.
#ifndef QUORVANE_BATCH_REQUEST_H
#define QUORVANE_BATCH_REQUEST_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CompressionServices.h"
#include "DocumentExportProgress.h"
#include "EngineExecutable.h"
#include "ExportQuality.h"
#include "PDFMergeProgress.h"
#include "Vanto.h"
#include "VantoResult.h"

namespace quorvane {

struct BatchRequest {
    // The images in queue order; every result index refers to this list.
    std::vector<Vanto> vantos;
    // pdf means merging the images into one PDF, and compressing PDF/AI files.
    std::vector<OutputFormat> formats;
    // Absent: the default "压缩结果" folder beside each image.
    std::optional<std::string> outputRoot;
    ExportQuality quality = ExportQuality::balanced;
    QVStrategy parameters{};
    // An engine executable for child-process jobs; absent: always in-process. The
    // batch pins it when it starts (EngineExecutable::pinned) and runs every probe
    // and job of the batch from that one descriptor.
    std::optional<EngineExecutable> engine;
    bool replacesOriginals = false;
    bool usesOriginalFormat = false;
    bool fullPower = false;
    bool recordsDurations = false;
};

struct BatchCallbacks {
    // On the executor: an image was admitted.
    std::function<void(const Vanto&)> onStart;
    // From the image's worker: exports that just finished for the image with that source.
    std::function<void(const std::string& source, const std::vector<ExportResult>&)> onExports;
    // On the executor: after each merged page; nothing once the merge is over.
    std::function<void(const std::optional<PDFMergeProgress>&)> onMergeProgress;
    // From the image's worker: page-by-page progress of a document.
    std::function<void(const std::string& source, const DocumentExportProgress&)> onDocumentProgress;
    // On the executor: the final result of the image at that index, in completion order.
    std::function<void(size_t index, const VantoResult&)> onResult;
};

// Merging the non-document images of a batch into one PDF: (replaces originals,
// images, formats, output root, quality, parameters, progress per page, stop flag)
// -> the merged PDF's export, or nothing.
using MergeImagesFunction = std::function<std::optional<ExportResult>(
    bool, const std::vector<Vanto>&, const std::vector<OutputFormat>&, const std::optional<std::string>&,
    ExportQuality, const QVStrategy&, const std::function<void(const PDFMergeProgress&)>&,
    const CancellationToken&)>;

struct BatchServices {
    CompressionServices compression;
    // Unset: the merged PDF fails with a fixed text.
    MergeImagesFunction mergeImages;

    static BatchServices standard();
};

}  // namespace quorvane

#endif
