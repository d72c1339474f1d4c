// The state of a zoom preview sheet and its three background tasks: the page count
// of a document, the loading of the page on screen with one of its outputs, and the
// reload of an output the user chose. The sheet's widget (ZoomPreviewSheet) shows
// it; QueuedImagePreview hands it new arguments whenever the queue changes.
//
// Tasks. Each has an identity; it starts when the sheet is first shown (start()),
// is cancelled and started anew whenever its identity changes, and is cancelled
// when the sheet goes away (stop(), or destruction). Its slow part runs on a
// worker thread of the sheets' pool and its result is applied on the main thread
// only when the task was not cancelled meanwhile, so a late answer to an outdated
// request never reaches the model. A cancelled task that has not reached its next
// decode yet skips it.
//   page count  (identity: url, and whether a merged PDF is paged through)
//   loading     (identity: PreviewRequest of currentPage and currentComparisons)
//   reload      (identity: the zoom model's pendingComparison)
//
// Loading keeps what it can: a new run for the page already displayed keeps its
// original and, when the output shown is still offered and loaded, everything.
// The displayed page's images are kept aside while another page loads, so turning
// away and back before the other page has loaded brings them back without a load.
//
// The merged PDF: the page count and the page follow the merged PDF's identity
// (its file, its snapshots, its page count and start page). A new merged PDF moves
// the sheet to the file's page; when it goes away the sheet returns to page 0 of
// the file itself (and counts the file's pages again for a document).
//
// Main thread only.
#ifndef QV_PREVIEW_ZOOMPREVIEWSHEETMODEL_H
#define QV_PREVIEW_ZOOMPREVIEWSHEETMODEL_H

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PreviewRequest.h"
#include "PreviewSheetLoader.h"
#include "PreviewZoom.h"
#include "ZoomPreviewSheetArguments.h"

namespace quorvane {

class ZoomPreviewSheetModel : public QObject {
    Q_OBJECT
  public:
    // The side a merged-PDF page is loaded at (pages of the merged PDF and their
    // originals are bounded, not loaded at full resolution).
    static constexpr int kMergedPagePixelSize = 4096;

    // pageIndex starts at the merged PDF's start page and pageCount at its number
    // of pages; both 0 without one.
    explicit ZoomPreviewSheetModel(ZoomPreviewSheetArguments arguments,
                                   std::shared_ptr<PreviewSheetLoader> loader = PreviewSheetLoader::disk(),
                                   QObject* parent = nullptr);
    ~ZoomPreviewSheetModel() override;

    const ZoomPreviewSheetArguments& arguments() const { return arguments_; }
    // New arguments from the queue; the sheet keeps its page and images unless the
    // merged PDF changed (see above) or the page's outputs did.
    void setArguments(ZoomPreviewSheetArguments arguments);

    PreviewZoom& zoom() { return zoom_; }
    const PreviewZoom& zoom() const { return zoom_; }
    int pageIndex() const { return pageIndex_; }
    // The number of pages; 0 for a single image.
    int pageCount() const { return pageCount_; }

    // The page on screen: of the merged PDF when there is one (no source beyond its
    // originals), else of the file's original.
    PreviewPage currentPage() const;
    // The outputs offered on the current page: the merged PDF's list for the page,
    // else the file's outputs of the whole file or of this page.
    std::vector<PreviewComparison> currentComparisons() const;
    // "WebP" while there are no pages, else "PNG · 第003页" for the sheet's page.
    QString comparisonLabel(const PreviewComparison& comparison) const;
    static QString comparisonLabel(OutputFormat format, int pageIndex, int pageCount);

    // Starts the tasks (the sheet is shown); stop() cancels them (it went away).
    // start() after stop() starts them again.
    void start();
    void stop();
    bool started() const { return started_; }
    // Tasks whose worker has answered on the main thread, applied or dropped.
    int finishedTasks() const { return finishedTasks_; }

    // The comparison menu: clears the export error, then makes `comparison` the
    // pending one; the reload task loads it.
    void selectComparison(const PreviewComparison& comparison);
    // The page buttons: one page back or forward, kept within 0 ... pageCount - 1.
    void turnPage(bool backward);

  signals:
    // The arguments, the page index or the page count changed.
    void changed();
    // A task's answer arrived (after it was applied or dropped).
    void taskFinished();

  private:
    // A running task: its cancel flag, set on the main thread, read by its worker
    // before each decode and by its completion on the main thread.
    struct Task {
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct CountIdentity {
        std::string url;
        bool combined = false;
        bool operator==(const CountIdentity&) const = default;
    };
    // What identifies a merged PDF to the page reaction.
    struct CombinedIdentity {
        std::optional<PreviewComparison> mergedPDF;
        int pageCount = 0;
        int startPage = 0;
        const void* snapshots = nullptr;
        bool operator==(const CombinedIdentity&) const = default;
    };
    static std::optional<CombinedIdentity> combinedIdentity(
        const std::optional<CombinedPDFPreview>& combined);

    // Restarts every task whose identity changed; runs again when a task's own
    // start changes another identity.
    void reconcile();
    void reconcileOnce();
    void cancel(Task& task);
    void startCount();
    void startLoading(const PreviewRequest& request);
    void startReload(const PreviewComparison& comparison);
    void setPage(int index, int count);
    template <typename Result>
    void runDetached(const std::shared_ptr<std::atomic<bool>>& cancelled, std::function<Result()> work,
                     std::function<void(Result)> apply);

    ZoomPreviewSheetArguments arguments_;
    std::shared_ptr<PreviewSheetLoader> loader_;
    PreviewZoom zoom_;
    int pageIndex_ = 0;
    int pageCount_ = 0;
    bool started_ = false;
    int finishedTasks_ = 0;

    Task countTask_;
    Task loadingTask_;
    Task reloadTask_;
    std::optional<CountIdentity> countIdentity_;
    std::optional<PreviewRequest> loadingIdentity_;
    std::optional<std::optional<PreviewComparison>> reloadIdentity_;
    bool reconciling_ = false;
    bool reconcileAgain_ = false;

    // The images last applied for the zoom model's displayed page, kept while
    // another page loads.
    QImage displayedOriginal_;
    QImage displayedCompressed_;
};

}  // namespace quorvane

#endif
