/*
 * Translates the queue's export results into the arguments of a zoom preview sheet and pushes
 * fresh ones whenever the queue signals a change. The constructor derives the first set for the
 * new sheet, and update() repeats the same static derivation. That derivation lists the file's own
 * written outputs, then asks combinedPreview for the merged PDF's pages, if the file is among
 * them.
 */
#include "QueuedImagePreview.h"

#include <QVBoxLayout>
#include <algorithm>

#include "PreviewOriginalSnapshots.h"
#include "VantoQueue.h"
#include "ZoomPreviewSheet.h"

namespace quorvane {

namespace {

// Requires a destination, which is dereferenced unchecked; the callers skip results without one
// first.
PreviewComparison comparisonOf(const ExportResult& result) {
    return PreviewComparison{*result.destination, result.format, result.pageIndex};
}

}  // namespace

QueuedImagePreview::QueuedImagePreview(VantoQueue& queue, std::string source,
                                       std::optional<OutputFormat> initialFormat, std::function<void()> close,
                                       std::shared_ptr<PreviewSheetLoader> loader, QWidget* parent)
    : QWidget(parent), queue_(queue), source_(std::move(source)), initialFormat_(initialFormat) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sheet_ =
        new ZoomPreviewSheet(arguments(queue_, source_, initialFormat_), std::move(close), std::move(loader));
    // The sheet is created without a parent; adding it to the layout makes this widget its owner.
    layout->addWidget(sheet_);
    for (auto signal : {&VantoQueue::resultsChanged, &VantoQueue::combinedPDFChanged,
                        &VantoQueue::replacesOriginalsChanged, &VantoQueue::documentExportChanged})
        connect(&queue_, signal, this, &QueuedImagePreview::update);
}

// Hides QWidget::update(), so a plain update() call on this class derives the arguments again
// instead of scheduling a repaint.
void QueuedImagePreview::update() {
    sheet_->setArguments(arguments(queue_, source_, initialFormat_));
}

ZoomPreviewSheetArguments QueuedImagePreview::arguments(const VantoQueue& queue, const std::string& source,
                                                        std::optional<OutputFormat> initialFormat) {
    ZoomPreviewSheetArguments a;
    a.url = source;
    a.originalURL = queue.originalPreviewURL(source);
    for (const ExportResult& e : queue.previewExports(source)) {
        // The merged PDF is offered through its pages, never as an output of the file.
        if (!e.combinedSources.empty() || !e.destination) continue;
        a.comparisons.push_back(comparisonOf(e));
    }
    a.initialFormat = initialFormat;
    a.combined = combinedPreview(queue, source);
    a.allowsComparison = !queue.replacesOriginals();
    return a;
}

std::optional<CombinedPDFPreview> QueuedImagePreview::combinedPreview(const VantoQueue& queue,
                                                                      const std::string& source) {
    const std::optional<ExportResult>& pdf = queue.combinedPDF();
    if (!pdf || !pdf->destination) return std::nullopt;
    const std::vector<std::string>& sources = pdf->combinedSources;
    const auto at = std::find(sources.begin(), sources.end(), source);
    if (at == sources.end()) return std::nullopt;

    CombinedPDFPreview combined;
    // Pages count from 0 in source order: the third source starts at page 2. For a source listed
    // twice, find stops at the first.
    combined.startPage = static_cast<int>(at - sources.begin());
    const PreviewComparison merged = comparisonOf(*pdf);
    for (const std::string& page : sources) {
        std::vector<PreviewComparison> list{merged};
        for (const ExportResult& e : queue.previewExports(page)) {
            // The merged PDF already heads the list, so PDF results are left out here.
            if (e.format == OutputFormat::pdf || !e.destination) continue;
            list.push_back(comparisonOf(e));
        }
        combined.comparisons.push_back(std::move(list));

        std::optional<std::string> original;
        if (pdf->combinedSnapshots) {
            const auto& files = pdf->combinedSnapshots->files();
            if (auto copy = files.find(page); copy != files.end()) original = copy->second;
        }
        // Exactly one entry per source, as with comparisons above, so both lists share the page
        // index. A page without a copy in the snapshots falls back to the queue's path.
        combined.originals.push_back(original ? original : queue.originalPreviewURL(page));
    }
    combined.snapshots = pdf->combinedSnapshots;
    return combined;
}

}  // namespace quorvane
