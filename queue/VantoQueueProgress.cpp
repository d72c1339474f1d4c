// Read-only queries of the queue model for the footer and the previews: the count
// and status line, the smoothed progress, merge pages, and what the previews show
// of one image.
#include <algorithm>

#include "InputFormat.h"
#include "PreviewOriginalSnapshots.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

// The footer's bar never shows a full batch before the window takes it away.
constexpr double kMaxProgress = 0.99;
// A lone image creeps towards this share of what is left, reaching half of it
// after kSmoothingSeconds.
constexpr double kSmoothingShare = 0.85;
constexpr double kSmoothingSeconds = 3.0;

QString slash(int64_t done, int64_t total) {
    return QString::number(static_cast<qlonglong>(done)) + QStringLiteral(" / ") +
           QString::number(static_cast<qlonglong>(total));
}

}  // namespace

// While a merge is under way the count is in pages, afterwards in finished images of the whole
// queue.
QString VantoQueue::progressCountText() const {
    if (pdfMergeProgress_) return slash(pdfMergeProgress_->written, pdfMergeProgress_->total);
    return slash(completed_, static_cast<int64_t>(vantos_.size()));
}

QString VantoQueue::statusText() const {
    // Document progress replaces just the plain compressing text, so the merging, saving and
    // stopping messages stay visible. The literal has to match kCompressingText of the batch code.
    if (busy_ && status_ == QStringLiteral("正在压缩…") && documentExport_) {
        std::string_view name = title(documentExport_->format);
        return QStringLiteral("已导出 ") +
               QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char(' ') +
               slash(documentExport_->written, documentExport_->total) + QStringLiteral(" 张");
    }
    return status_;
}

// Work is measured in units: one for each merged page and one for each queued image, or pages
// alone when the batch only merges. Four images exported as PDF and png make 8 units; with the
// merge over and two images finished that is (4 + 2) / 8 = 0.75, plus the share of an image in
// hand.
double VantoQueue::progressFraction(bool smooth) const {
    const double queued = static_cast<double>(vantos_.size());
    const double mergeTotal = mergePageCount_;
    // No merge progress means the merge is over, so its pages count in full; without a merge the
    // page count is 0 anyway.
    const double mergeDone = pdfMergeProgress_ ? pdfMergeProgress_->written : mergePageCount_;
    const double imageTotal = mergesOnly_ ? 0 : queued;
    const double imageDone = mergesOnly_ ? 0 : completed_;
    // At least 1, so an empty queue does not divide by zero.
    const double denominator = std::max(mergeTotal + imageTotal, 1.0);
    double units = mergeDone + imageDone;

    // The share of the image in hand, while images (not the merge) are running.
    if (!mergesOnly_ && !pdfMergeProgress_ && static_cast<size_t>(completed_) < vantos_.size()) {
        std::optional<std::string> current;
        if (vantos_.size() == 1) {
            current = vantos_.front().source;
        } else if (documentExport_ && !activeVantos_.empty()) {
            // With several images a share is added just while a document is being exported. The
            // set is ordered, so this is the active path that sorts first.
            current = *activeVantos_.begin();
        }
        if (current) {
            // Formats already delivered for this image, as imageDidExport stores them while the
            // image is still running.
            FormatSet done;
            if (auto r = results_.find(*current); r != results_.end()) {
                for (const ExportResult& e : r->second.exports) done.insert(e.format);
            }
            std::optional<InputFormat> input = inputFormatFromPath(*current);
            std::vector<OutputFormat> targets;
            if (usesOriginalFormat_) {
                if (input) {
                    if (auto own = sameFamilyOutput(*input)) targets.push_back(*own);
                }
            } else {
                // An unreadable format counts as an image, the same choice start() makes when it
                // collects the merge sources.
                const bool document = input && isDocument(*input);
                for (OutputFormat f : effectiveFormats()) {
                    // Images go into the merged PDF, which the merge part counts.
                    if (f == OutputFormat::pdf && mergePageCount_ >= 1 && !document) continue;
                    targets.push_back(f);
                }
            }
            // A delivered format counts 1, a running one its processed part. With png delivered
            // and webp at 3 of 10 pages, the share is 1.3 / 2 = 0.65.
            double sum = 0;
            for (OutputFormat f : targets) {
                if (done.count(f)) {
                    sum += 1;
                } else if (auto d = documentFormats_.find(f);
                           d != documentFormats_.end() && d->second.total > 0) {
                    sum += static_cast<double>(d->second.processed) / static_cast<double>(d->second.total);
                }
            }
            double partial = sum / static_cast<double>(std::max<size_t>(targets.size(), 1));
            // The cap keeps an unfinished image below a full unit; the full unit comes with
            // completed_ when its result arrives.
            units += std::min(partial, kMaxProgress);
        }
    }

    double fraction = units / denominator;
    if (smooth && vantos_.size() == 1) {
        double now = static_cast<double>(clock_.uptimeNanoseconds()) / 1e9;
        double elapsed = std::max(now - progressStarted_, 0.0);
        // Part of what is left is added over time. From 0 the bar shows 0.85 * 3 / 6 = 0.425 after
        // 3 seconds and 0.85 * 9 / 12 = 0.6375 after 9, so it keeps moving but slows down.
        fraction += (1 - fraction) * kSmoothingShare * elapsed / (elapsed + kSmoothingSeconds);
    }
    return std::min(fraction, kMaxProgress);
}

// The finished PDF answers first, with the page number taken from the position in its source list.
// During a merge the pages recorded by mergeDidProgress answer instead.
std::optional<PDFMergeProgress> VantoQueue::mergePageProgress(const std::string& url) const {
    if (combinedPDF_ && combinedPDF_->combinedSources.size() >= 2) {
        const auto& sources = combinedPDF_->combinedSources;
        auto found = std::find(sources.begin(), sources.end(), url);
        if (found != sources.end()) {
            size_t i = static_cast<size_t>(found - sources.begin());
            PDFMergeProgress page{static_cast<int>(i + 1), static_cast<int>(sources.size()), std::nullopt};
            // The list of sizes may be shorter than the list of sources; such a page is returned
            // without a size.
            if (i < combinedPDF_->combinedImageBytes.size())
                page.imageBytes = combinedPDF_->combinedImageBytes[i];
            return page;
        }
    }
    if (auto page = pdfPageResults_.find(url); page != pdfPageResults_.end()) return page->second;
    return std::nullopt;
}

bool VantoQueue::isBeingMerged(const std::string& url) const {
    if (!pdfMergeProgress_) return false;
    // The number of written pages is also the index of the next one. With 2 written,
    // pdfMergeSources_[2], the third image, is being merged; once all are written the bounds check
    // fails and none is.
    int written = pdfMergeProgress_->written;
    return written >= 0 && static_cast<size_t>(written) < pdfMergeSources_.size() &&
           pdfMergeSources_[static_cast<size_t>(written)] == url;
}

// The list runs from the image's own written exports, through document pages of formats that have
// none yet, to the merged PDF.
std::vector<ExportResult> VantoQueue::previewExports(const std::string& url) const {
    std::vector<ExportResult> list;
    FormatSet own;
    if (auto r = results_.find(url); r != results_.end()) {
        for (const ExportResult& e : r->second.exports) {
            // Merged files are left out here because combinedPDF_ is appended at the end;
            // otherwise the same PDF would appear twice.
            if (!e.destination || !e.combinedSources.empty()) continue;
            list.push_back(e);
            own.insert(e.format);
        }
    }
    if (documentPreviewSource_ == url) {
        for (OutputFormat f : allOutputFormats) {
            // Once a format has stored exports, they take the place of its page previews, so no
            // page is listed twice.
            if (own.count(f)) continue;
            auto pages = documentPreviewPages_.find(f);
            if (pages == documentPreviewPages_.end()) continue;
            // The inner map iterates by page index.
            for (const auto& [index, page] : pages->second) list.push_back(page);
        }
    }
    if (combinedPDF_) {
        const auto& sources = combinedPDF_->combinedSources;
        if (std::find(sources.begin(), sources.end(), url) != sources.end()) list.push_back(*combinedPDF_);
    }
    return list;
}

// Gives the path to show as the original: the file itself unless an export was written over it,
// then the copy in the snapshot. An empty answer means the original can no longer be shown.
std::optional<std::string> VantoQueue::originalPreviewURL(const std::string& url) const {
    auto r = results_.find(url);
    if (r != results_.end()) {
        const VantoResult& result = r->second;
        bool replaced = std::any_of(result.exports.begin(), result.exports.end(),
                                    [&](const ExportResult& e) { return e.destination == url; });
        if (replaced) {
            // The output has taken the original's place: only a private copy shows it.
            if (!result.originalSnapshot) return std::nullopt;
            const auto& files = result.originalSnapshot->files();
            auto copy = files.find(url);
            if (copy == files.end()) return std::nullopt;
            return copy->second;
        }
    }
    return url;
}

}  // namespace quorvane
