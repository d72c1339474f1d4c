/*
 * Keeps the page on screen, its images and the background tasks in step with the arguments.
 * Changes of arguments, page or pending output end in reconcile(), which compares the identity
 * each task was last started for with the one wanted now and restarts only those that differ.
 * Workers get copies of what they need and never touch the model; their results return through the
 * main thread's event loop and are written to the zoom model there. Such a write can signal a
 * changed pending output and so lead back into reconcile(), which is built to be entered again.
 */
#include "ZoomPreviewSheetModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <functional>

#include "InputFormat.h"

namespace quorvane {

namespace {

// Worker threads of all preview sheets together. A sheet runs at most three tasks
// at once (count, loading, reload); a cancelled task still decoding runs to the end
// of that decode, so the pool also bounds how many full-resolution decodes of
// outdated requests can overlap the current ones.
constexpr int kSheetWorkerThreads = 3;

// The pool is made and configured on first use; the static initialisers run once even with several
// callers. At program exit its destructor waits for tasks that are still running.
QThreadPool& sheetPool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kSheetWorkerThreads);
        pool.setObjectName(QStringLiteral("preview-sheet"));
        return true;
    }();
    (void)configured;
    return pool;
}

}  // namespace

// Runs `work` on the sheets' pool, then `apply` with its result on the main thread,
// unless the task was cancelled (or the model destroyed) by then. A task cancelled
// before a worker takes it up does not run at all.
template <typename Result>
void ZoomPreviewSheetModel::runDetached(const std::shared_ptr<std::atomic<bool>>& cancelled,
                                        std::function<Result()> work, std::function<void(Result)> apply) {
    // Workers only carry this pointer along. It is tested and followed on the main thread, where
    // the model lives, so the model cannot vanish between the test and the use.
    QPointer<ZoomPreviewSheetModel> guard(this);
    sheetPool().start([cancelled, guard, work = std::move(work), apply = std::move(apply)]() mutable {
        // Leaving here skips the posting too, so such a task is not counted in finishedTasks_ and
        // emits no taskFinished.
        if (cancelled->load()) return;
        Result result = work();
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        // Posted to the application object, which lives on the main thread and does not depend on
        // the model being alive.
        QMetaObject::invokeMethod(
            app,
            [cancelled, guard, apply = std::move(apply), result = std::move(result)]() mutable {
                if (!guard) return;
                ++guard->finishedTasks_;
                // Tested a second time because the task may have been cancelled during the decode
                // or while the result waited in the event queue.
                if (!cancelled->load()) apply(std::move(result));
                emit guard->taskFinished();
            },
            Qt::QueuedConnection);
    });
}

namespace {

// A path whose format is not recognised counts as no document.
bool isDocumentPath(const std::string& url) {
    const auto format = inputFormatFromPath(url);
    return format && isDocument(*format);
}

// Divides until one digit is left: 120 becomes 12, then 1, which gives 3. Zero has one digit.
int decimalDigits(int value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// What the loading task's worker hands back.
struct LoadedPage {
    QImage original;
    // Set together with the compressed image; both stay empty when no offered output could be
    // decoded.
    std::optional<PreviewComparison> comparison;
    QImage compressed;
};

}  // namespace

ZoomPreviewSheetModel::ZoomPreviewSheetModel(ZoomPreviewSheetArguments arguments,
                                             std::shared_ptr<PreviewSheetLoader> loader, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), loader_(std::move(loader)) {
    if (arguments_.combined) {
        pageIndex_ = arguments_.combined->startPage;
        pageCount_ = arguments_.combined->pageCount();
    }
    // Setting or clearing the pending output is thus enough to start or drop a reload;
    // selectComparison relies on this and does not call reconcile() itself.
    connect(&zoom_, &PreviewZoom::pendingComparisonChanged, this, &ZoomPreviewSheetModel::reconcile);
}

// Workers may outlive the model. They share the flags by pointer, so setting them here still
// reaches the workers.
ZoomPreviewSheetModel::~ZoomPreviewSheetModel() {
    cancel(countTask_);
    cancel(loadingTask_);
    cancel(reloadTask_);
}

std::optional<ZoomPreviewSheetModel::CombinedIdentity> ZoomPreviewSheetModel::combinedIdentity(
    const std::optional<CombinedPDFPreview>& combined) {
    if (!combined) return std::nullopt;
    CombinedIdentity identity;
    // Every page's list starts with the merged PDF itself.
    for (const auto& list : combined->comparisons) {
        if (!list.empty()) {
            identity.mergedPDF = list.front();
            break;
        }
    }
    identity.pageCount = combined->pageCount();
    identity.startPage = combined->startPage;
    // Used as an address to compare, never followed: another snapshots object counts as another
    // merge even if its contents are equal.
    identity.snapshots = combined->snapshots.get();
    return identity;
}

void ZoomPreviewSheetModel::setArguments(ZoomPreviewSheetArguments arguments) {
    if (arguments == arguments_) return;
    // Taken before the assignment, which overwrites the old merged PDF. If the two identities
    // match, the user's page survives the new arguments.
    const auto before = combinedIdentity(arguments_.combined);
    arguments_ = std::move(arguments);
    const auto after = combinedIdentity(arguments_.combined);
    if (before != after) {
        // A new merged PDF (the merge finished, or ran again): its pages, from the
        // file's own page. Gone: back to the file itself, whose pages (of a
        // document) the count task reads again.
        if (arguments_.combined)
            setPage(arguments_.combined->startPage, arguments_.combined->pageCount());
        else
            setPage(0, 0);
    }
    emit changed();
    reconcile();
}

PreviewPage ZoomPreviewSheetModel::currentPage() const {
    if (arguments_.combined) return PreviewPage{arguments_.combined->original(pageIndex_), pageIndex_, true};
    return PreviewPage{arguments_.originalURL, pageIndex_, false};
}

std::vector<PreviewComparison> ZoomPreviewSheetModel::currentComparisons() const {
    if (arguments_.combined) return arguments_.combined->comparisonsOf(pageIndex_);
    std::vector<PreviewComparison> list;
    for (const PreviewComparison& c : arguments_.comparisons) {
        // An output without a page index belongs to the whole file and is offered on each page;
        // one with index 1 shows up on the second page alone.
        if (!c.pageIndex || *c.pageIndex == pageIndex_) list.push_back(c);
    }
    return list;
}

QString ZoomPreviewSheetModel::comparisonLabel(const PreviewComparison& comparison) const {
    return comparisonLabel(comparison.format, pageIndex_, pageCount_);
}

QString ZoomPreviewSheetModel::comparisonLabel(OutputFormat format, int pageIndex, int pageCount) {
    const QString name =
        QString::fromUtf8(title(format).data(), static_cast<qsizetype>(title(format).size()));
    if (pageCount < 1) return name;
    // At least three digits, more if the page count needs them: index 2 of 12 pages gives 003, of
    // 1200 pages 0003.
    const int width = std::max(3, decimalDigits(pageCount));
    return name + QStringLiteral(" · 第") +
           QStringLiteral("%1").arg(pageIndex + 1, width, 10, QLatin1Char('0')) + QStringLiteral("页");
}

void ZoomPreviewSheetModel::start() {
    if (started_) return;
    started_ = true;
    reconcile();
}

void ZoomPreviewSheetModel::stop() {
    started_ = false;
    cancel(countTask_);
    cancel(loadingTask_);
    cancel(reloadTask_);
    // Forgetting the identities makes the next start() see each task as changed. Page, count and
    // images stay, so the loading step can then reuse what is displayed.
    countIdentity_.reset();
    loadingIdentity_.reset();
    reloadIdentity_.reset();
}

void ZoomPreviewSheetModel::selectComparison(const PreviewComparison& comparison) {
    zoom_.setExportError(false);
    zoom_.setPendingComparison(comparison);
}

void ZoomPreviewSheetModel::turnPage(bool backward) {
    // Without pages the last index is 0, so turning does nothing. On the last of 12 pages, forward
    // gives 12, is clamped back to 11 and returns without a signal.
    const int last = std::max(0, pageCount_ - 1);
    const int index = std::clamp(pageIndex_ + (backward ? -1 : 1), 0, last);
    if (index == pageIndex_) return;
    pageIndex_ = index;
    emit changed();
    reconcile();
}

// Emits nothing and starts nothing; the caller must follow with changed() and reconcile().
void ZoomPreviewSheetModel::setPage(int index, int count) {
    pageIndex_ = index;
    pageCount_ = count;
}

// Drops only the model's hold on the flag; a worker keeps its own. Cancelling a task that is not
// running has no effect.
void ZoomPreviewSheetModel::cancel(Task& task) {
    if (task.cancelled) task.cancelled->store(true);
    task.cancelled.reset();
}

void ZoomPreviewSheetModel::reconcile() {
    // Reached when a step below changes the pending output, as startLoading does when it clears
    // it. Another pass is requested instead of nesting, so no task is started from half-updated
    // identities.
    if (reconciling_) {
        reconcileAgain_ = true;
        return;
    }
    reconciling_ = true;
    do {
        reconcileAgain_ = false;
        reconcileOnce();
    } while (reconcileAgain_);
    reconciling_ = false;
}

void ZoomPreviewSheetModel::reconcileOnce() {
    if (!started_) return;

    const CountIdentity count{arguments_.url, arguments_.combined.has_value()};
    if (countIdentity_ != count) {
        countIdentity_ = count;
        cancel(countTask_);
        startCount();
    }

    // A page turn alters this request but not the count's identity, so only the loading restarts.
    const PreviewRequest request{currentPage(), currentComparisons()};
    if (loadingIdentity_ != request) {
        loadingIdentity_ = request;
        cancel(loadingTask_);
        startLoading(request);
    }

    // Read after the loading step, which may have cleared it in this very pass. The outer optional
    // of reloadIdentity_ means not compared since the start, the inner one that no output is
    // pending.
    const std::optional<PreviewComparison> pending = zoom_.pendingComparison();
    if (!reloadIdentity_ || *reloadIdentity_ != pending) {
        reloadIdentity_ = pending;
        cancel(reloadTask_);
        if (pending) startReload(*pending);
    }
}

void ZoomPreviewSheetModel::startCount() {
    // A merged PDF brings its own count; a single image has none.
    if (arguments_.combined || !isDocumentPath(arguments_.url)) return;
    // A fresh flag for each run, so cancelling an earlier run cannot stop this one.
    countTask_.cancelled = std::make_shared<std::atomic<bool>>(false);
    const std::string url = arguments_.url;
    auto loader = loader_;
    runDetached<int>(
        countTask_.cancelled, [loader, url] { return loader->countPages(url); },
        [this](int pages) {
            countTask_.cancelled.reset();
            if (pages == pageCount_) return;
            pageCount_ = pages;
            emit changed();
            reconcile();
        });
}

void ZoomPreviewSheetModel::startLoading(const PreviewRequest& request) {
    const PreviewPage& page = request.page;
    const std::vector<PreviewComparison>& list = request.comparisons;

    // The same page: keep what is still good. The model's images may have been
    // cleared by a turn to another page that has not loaded; the displayed page's
    // images kept aside stand in for them then.
    bool keepOriginal = false;
    if (zoom_.displayedPage() == page) {
        // This is the state the clearing branch below leaves behind. That branch does not touch
        // the displayed page or the active output, which is why a turn back can be recognised
        // here.
        const bool cleared = zoom_.image().isNull() && zoom_.compressed().isNull() && !zoom_.loaded();
        const QImage& compressed = cleared ? displayedCompressed_ : zoom_.compressed();
        const auto& active = zoom_.activeComparison();
        if (active && !compressed.isNull() && std::find(list.begin(), list.end(), *active) != list.end()) {
            if (cleared) {
                zoom_.setImage(displayedOriginal_);
                zoom_.setCompressed(displayedCompressed_);
                zoom_.setLoaded(true);
            }
            return;
        }
        // The output shown is gone or was never loaded, but the original still holds and stays on
        // screen during the load.
        keepOriginal = true;
        if (cleared && !displayedOriginal_.isNull()) zoom_.setImage(displayedOriginal_);
    }

    // The preferred output, read before anything is cleared.
    std::optional<OutputFormat> preferred = arguments_.initialFormat;
    // The user's pending choice wins over the output on screen, and that over the format the sheet
    // was opened on. Someone viewing WebP on one page therefore gets WebP on the next if it is
    // offered.
    if (zoom_.pendingComparison())
        preferred = zoom_.pendingComparison()->format;
    else if (zoom_.activeComparison())
        preferred = zoom_.activeComparison()->format;

    QImage kept;
    if (keepOriginal) {
        kept = zoom_.image();
    } else {
        zoom_.setImage(QImage());
        zoom_.setCompressed(QImage());
        zoom_.setLoaded(false);
        zoom_.setPendingComparison(std::nullopt);
        zoom_.setExportError(false);
    }

    std::vector<PreviewComparison> ordered = list;
    if (preferred) {
        auto first = std::find_if(list.begin(), list.end(),
                                  [&](const PreviewComparison& c) { return c.format == *preferred; });
        if (first != list.end()) {
            const PreviewComparison front = *first;
            // Moves the preferred output to the front and keeps the order of the rest: with the
            // second of three preferred, the order becomes 2, 1, 3.
            ordered.clear();
            ordered.push_back(front);
            for (const PreviewComparison& c : list) {
                if (!(c == front)) ordered.push_back(c);
            }
        }
    }

    loadingTask_.cancelled = std::make_shared<std::atomic<bool>>(false);
    auto cancelled = loadingTask_.cancelled;
    auto loader = loader_;
    runDetached<LoadedPage>(
        cancelled,
        [loader, cancelled, page, kept, ordered] {
            const bool merged = page.combined;
            const int maxPixelSize = merged ? kMergedPagePixelSize : 0;
            LoadedPage result;
            result.original = kept;
            // A kept original is not decoded again. If it was null because reading failed earlier,
            // it is tried once more.
            if (result.original.isNull() && page.source)
                result.original = loader->loadImage(
                    PreviewImageRequest{*page.source, maxPixelSize, !merged, page.index, false});
            for (const PreviewComparison& c : ordered) {
                // The answer would be dropped: spare the decode.
                if (cancelled->load()) return result;
                QImage image =
                    loader->loadImage(PreviewImageRequest{c.url, maxPixelSize, !merged, page.index, merged});
                // The first output that decodes wins, so an unreadable preferred one falls back to
                // the next in order.
                if (!image.isNull()) {
                    result.comparison = c;
                    result.compressed = std::move(image);
                    break;
                }
            }
            return result;
        },
        [this, page, keepOriginal](LoadedPage result) {
            loadingTask_.cancelled.reset();
            zoom_.setImage(result.original);
            zoom_.setActiveComparison(result.comparison);
            zoom_.setCompressed(result.compressed);
            // Also reached when nothing could be decoded: the page then counts as displayed and
            // loaded, with null images. Since the request is unchanged, no new attempt follows by
            // itself.
            zoom_.setDisplayedPage(page);
            displayedOriginal_ = result.original;
            displayedCompressed_ = result.compressed;
            // Decided only for a newly loaded page, so new outputs for the same page do not switch
            // the user's view. With no original to show, the output is shown.
            if (!keepOriginal)
                zoom_.setShowsExport(arguments_.initialFormat.has_value() || result.original.isNull());
            // Set last, so whoever sees the loaded state finds the images and the active output
            // already in place.
            zoom_.setLoaded(true);
        });
}

void ZoomPreviewSheetModel::startReload(const PreviewComparison& comparison) {
    const int page = pageIndex_;
    const bool merged = arguments_.combined.has_value();
    reloadTask_.cancelled = std::make_shared<std::atomic<bool>>(false);
    auto loader = loader_;
    runDetached<QImage>(
        reloadTask_.cancelled,
        [loader, comparison, page, merged] {
            return loader->loadImage(PreviewImageRequest{comparison.url, merged ? kMergedPagePixelSize : 0,
                                                         !merged, page, merged});
        },
        [this, comparison, page](QImage image) {
            reloadTask_.cancelled.reset();
            // An answer for a page that has been left must not replace the images of the present
            // one.
            if (pageIndex_ != page) return;
            // Cleared on failure as well, or the menu would stay disabled. The signal re-enters
            // reconcile(), which finds the task's flag already reset.
            zoom_.setPendingComparison(std::nullopt);
            if (!image.isNull()) {
                zoom_.setActiveComparison(comparison);
                zoom_.setCompressed(image);
                // Kept in step so that turning away and back restores the chosen output, not the
                // one loaded first.
                displayedCompressed_ = image;
                zoom_.setShowsExport(true);
            } else {
                // The previous output stays active and on screen beside the error.
                zoom_.setExportError(true);
            }
        });
}

}  // namespace quorvane
