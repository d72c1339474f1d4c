// Batch control of the queue model: starting a batch, the five callbacks of the
// pipeline's batch runner, stopping, and the end with its status line and report.
//
// Every callback ends up on the main thread. Updates are created for one batch
// (identified by its progress id) and for one image; an update whose batch is no
// longer the current one, or whose image has already delivered its result, is
// dropped, and merge and document progress only move forward. That makes late or
// reordered hops from the runner's worker threads harmless.
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "BatchTelemetry.h"
#include "QtMainExecutor.h"
#include "Telemetry.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

// These texts double as state. mergeDidProgress compares status_ with them to decide whether it
// may replace the line, and statusText tests for the same compressing text as a literal of its
// own, so a changed wording must be changed there too.
const QString kCompressingText = QStringLiteral("正在压缩…");
const QString kMergingText = QStringLiteral("正在合成 PDF…");
const QString kSavingPDFText = QStringLiteral("正在保存 PDF…");
const QString kStoppingText = QStringLiteral("正在完成已开始的图片…");

QString number(int64_t n) {
    return QString::number(static_cast<qlonglong>(n));
}

// The merged PDF among the exports: the first export that lists merged sources
// and was written.
std::optional<ExportResult> mergedExport(const std::vector<ExportResult>& exports) {
    for (const ExportResult& e : exports) {
        if (!e.combinedSources.empty() && e.destination) return e;
    }
    return std::nullopt;
}

}  // namespace

// One batch from start() to its end. job_ owns it, the posted start shares it and the runner's
// callbacks hold it weakly. Comparing its pointer with job_ is how runBatch, imageDidFinish and
// finishBatch recognise the current batch.
struct VantoQueue::BatchTask {
    // Same value as progressID_ at the start. Hops carry a copy of it, so they can be matched
    // later without holding the task.
    QUuid progressID;
    // Everything frozen at the start: images, formats, output folder, quality,
    // engine, the four switches.
    BatchRequest request;
    bool mergesOnly = false;
    uint32_t engineVersion = 0;
    // The user stopped the batch.
    bool cancelled = false;
    // Null until runBatch has called the runner. A stop before that leaves its mark in cancelled
    // alone.
    std::shared_ptr<RunningBatch> running;
    // Created by runBatch before the runner starts; imageDidFinish and finishBatch do nothing
    // without it.
    std::optional<CompressionReport> report;
    BatchTelemetry telemetry;

    BatchTask(bool telemetryEnabled, uint64_t startNanoseconds, uint32_t version)
        : engineVersion(version), telemetry(telemetryEnabled, startNanoseconds, version) {}
};

VantoQueue::~VantoQueue() {
    // A batch still running is stopped; its callbacks find the queue gone.
    if (job_ && job_->running) job_->running->cancel();
}

// --- Observable batch state ------------------------------------------------------------

void VantoQueue::setCompleted(int value) {
    if (completed_ == value) return;
    completed_ = value;
    emit completedChanged();
}

// Comparing the whole set keeps a repeated start or finish of the same image from sending a
// signal.
void VantoQueue::setActiveVantos(std::set<std::string> active) {
    if (activeVantos_ == active) return;
    activeVantos_ = std::move(active);
    emit activeVantosChanged();
}

void VantoQueue::setPDFMergeProgress(std::optional<PDFMergeProgress> progress) {
    // Just the change from nothing to nothing is silent. Any other call emits, even with equal
    // values, because the values are not compared.
    if (!pdfMergeProgress_ && !progress) return;
    pdfMergeProgress_ = progress;
    emit pdfMergeProgressChanged();
}

void VantoQueue::setPDFPageResults(PageResultMap results) {
    if (pdfPageResults_.empty() && results.empty()) return;
    pdfPageResults_ = std::move(results);
    emit pdfPageResultsChanged();
}

void VantoQueue::setDocumentExport(std::optional<DocumentExportProgress> progress) {
    if (!documentExport_ && !progress) return;
    documentExport_ = std::move(progress);
    emit documentExportChanged();
}

void VantoQueue::setPendingReport(std::optional<CompressionReport> report) {
    pendingReport_ = std::move(report);
    emit pendingReportChanged();
}

// --- Start and stop ----------------------------------------------------------------------

void VantoQueue::start(const QVStrategy& parameters, const std::optional<EngineExecutable>& executable,
                       uint32_t engineVersion) {
    // Past this check the queue holds at least one image, which the merge decision below relies
    // on.
    if (isWorking() || vantos_.empty()) return;
    if (!usesOriginalFormat_ && effectiveFormats().empty()) return;

    // Images whose original the last batch overwrote have a new size on disk.
    std::vector<Vanto> refreshed = vantos_;
    // This reads the results of the previous batch, so it has to run before setResults({}) further
    // down empties them.
    for (Vanto& v : refreshed) {
        auto r = results_.find(v.source);
        if (r == results_.end()) continue;
        bool overwritten = std::any_of(r->second.exports.begin(), r->second.exports.end(),
                                       [&](const ExportResult& e) { return e.destination == v.source; });
        if (!overwritten) continue;
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(v.source, error);
        // A file whose size cannot be read keeps the size it had in the queue.
        if (error) continue;
        v.bytes = static_cast<int64_t>(size);
    }
    setVantos(refreshed);

    // The set iterates in the order png, webp, jpg, pdf.
    FormatSet effective = effectiveFormats();
    std::vector<OutputFormat> formats(effective.begin(), effective.end());
    const bool wantsPDF = effective.count(OutputFormat::pdf) > 0;

    // The telemetry flag holds for the whole batch.
    Telemetry* telemetry = Telemetry::shared();
    // The same flag goes into the task's telemetry and into recordsDurations, so a switch changed
    // during the batch cannot leave the two disagreeing.
    const bool telemetryEnabled = telemetry && telemetry->isEnabled();
    const uint64_t startNanoseconds = clock_.uptimeNanoseconds();
    if (telemetryEnabled) telemetry->send(QLatin1String(kCompressionStartEvent), engineVersion);

    auto task = std::make_shared<BatchTask>(telemetryEnabled, startNanoseconds, engineVersion);
    BatchRequest& request = task->request;
    // The request gets the same list, in the same order, as the queue. The index passed to
    // onResult is later used to look up the image in it.
    request.vantos = refreshed;
    request.formats = formats;
    request.outputRoot = output_;
    request.quality = quality_;
    request.parameters = parameters;
    request.engine = executable;
    request.replacesOriginals = replacesOriginals_ && hasOwnFormatOutputs();
    request.usesOriginalFormat = usesOriginalFormat_;
    request.fullPower = fullPower_;
    request.recordsDurations = telemetryEnabled;

    setBusy(true);
    // A fresh id makes hops still waiting from an earlier batch fail their comparison with
    // progressID_.
    progressID_ = random_.newUUID();
    task->progressID = progressID_;

    std::vector<std::string> mergeSources;
    if (!usesOriginalFormat_ && wantsPDF) {
        // Documents are left out of the merge, while a path of unknown format counts as an image.
        // With a PDF wanted for two images and one document, mergeSources holds the two images in
        // queue order.
        for (const Vanto& v : refreshed) {
            std::optional<InputFormat> input = inputFormatFromPath(v.source);
            if (!input || !isDocument(*input)) mergeSources.push_back(v.source);
        }
    }
    pdfMergeSources_ = mergeSources;
    setPDFPageResults({});
    // Unlike pdfMergeProgress_, this count stays for the whole batch, so progressFraction can
    // still credit the pages once the merge is over.
    mergePageCount_ = static_cast<int>(mergeSources.size());
    // True when PDF is the sole format and every queued file is a merge source. Three images give
    // 3 == 3 and true; two images and a document give 2 against 3 and false. With original formats
    // kept, mergeSources is empty and the queue is not, so the result is false.
    mergesOnly_ =
        formats == std::vector<OutputFormat>{OutputFormat::pdf} && mergeSources.size() == refreshed.size();
    task->mergesOnly = mergesOnly_;
    // Seconds on the uptime clock, the same scale progressFraction uses for the elapsed time.
    progressStarted_ = static_cast<double>(startNanoseconds) / 1e9;

    setDocumentExport(std::nullopt);
    documentFormats_.clear();
    documentPreviewSource_.reset();
    documentPreviewPages_.clear();

    if (!mergeSources.empty()) {
        // Starting from zero written pages opens the gate in mergeDidProgress, which ignores
        // reports while no merge progress is set.
        setPDFMergeProgress(PDFMergeProgress{0, static_cast<int>(mergeSources.size()), std::nullopt});
    } else {
        setPDFMergeProgress(std::nullopt);
    }
    setActiveVantos({});
    setCompleted(0);
    setResults({});
    setCombinedPDF(std::nullopt);
    setStatus(mergeSources.empty() ? kCompressingText : kMergingText);

    // Must be set before the post, because runBatch gives up when job_ is not its task.
    job_ = task;
    QPointer<VantoQueue> self(this);
    postToMainThread([self, task] {
        // The queue gone before the batch began: nothing runs, no report is made.
        if (self) self->runBatch(task);
    });
}

void VantoQueue::start(const CompressionEngine& engine) {
    start(engine.parameters, engine.executable, engine.version);
}

// Stopping is a request. The job stays in place until finishBatch, so images that still deliver a
// result are stored and counted. Before the runner exists just the flag is set, and runBatch
// passes it on.
void VantoQueue::stop() {
    if (job_) {
        job_->cancelled = true;
        if (job_->running) job_->running->cancel();
    }
    setStatus(kStoppingText);
}

// --- The batch task ------------------------------------------------------------------------

void VantoQueue::runBatch(const std::shared_ptr<BatchTask>& task) {
    if (job_ != task) return;
    const BatchRequest& request = task->request;
    // The report has to exist before the runner is started, since results arriving without one are
    // dropped.
    task->report = CompressionReport::create(random_.newUUID(), clock_.now(),
                                             static_cast<int64_t>(request.vantos.size()), request.formats,
                                             request.quality, request.replacesOriginals);

    // The runner keeps the callbacks until it ends and the task keeps the runner,
    // so the callbacks reach the task only weakly.
    QPointer<VantoQueue> self(this);
    std::weak_ptr<BatchTask> weak = task;
    const QUuid batch = task->progressID;
    const bool mergesOnly = task->mergesOnly;

    BatchCallbacks callbacks;
    callbacks.onStart = [self](const Vanto& vanto) {
        if (self) self->imageDidStart(vanto);
    };
    // This callback and onDocumentProgress post to the main thread themselves, while the other
    // three touch the queue directly. The posted lambda captures url and exports by value, because
    // the references need not outlive the call.
    callbacks.onExports = [self, batch](const std::string& url, const std::vector<ExportResult>& exports) {
        postToMainThread([self, batch, url, exports] {
            if (self) self->imageDidExport(batch, url, exports);
        });
    };
    callbacks.onMergeProgress = [self, batch, mergesOnly](const std::optional<PDFMergeProgress>& progress) {
        if (self) self->mergeDidProgress(batch, mergesOnly, progress);
    };
    callbacks.onDocumentProgress = [self, batch](const std::string& url,
                                                 const DocumentExportProgress& progress) {
        postToMainThread([self, batch, url, progress] {
            if (self) self->documentDidProgress(batch, url, progress);
        });
    };
    callbacks.onResult = [self, weak](size_t index, const VantoResult& result) {
        std::shared_ptr<BatchTask> task = weak.lock();
        if (self && task) self->imageDidFinish(*task, index, result);
    };
    auto onFinished = [self, weak] {
        // The lock keeps the task alive through finishBatch, which resets job_ while it still
        // works on the report inside the task.
        std::shared_ptr<BatchTask> task = weak.lock();
        if (self && task) self->finishBatch(task);
    };

    std::shared_ptr<RunningBatch> running =
        batchRunner_.run(request, std::move(callbacks), QtMainExecutor::shared(), std::move(onFinished));
    task->running = running;
    // Stopped before the runner existed: it admits nothing.
    if (task->cancelled && running) running->cancel();
}

// Works on a copy so that setActiveVantos can compare old and new. Being in this set is what lets
// an image's exports and document progress through.
void VantoQueue::imageDidStart(const Vanto& vanto) {
    std::set<std::string> active = activeVantos_;
    active.insert(vanto.source);
    setActiveVantos(std::move(active));
}

void VantoQueue::imageDidExport(const QUuid& batch, const std::string& url,
                                const std::vector<ExportResult>& exports) {
    // imageDidFinish takes the image out of the active set, so an export hop arriving after it
    // cannot overwrite the final result. The test for an empty list also protects front() below.
    if (batch != progressID_ || !activeVantos_.count(url) || exports.empty()) return;
    // The new list replaces the earlier exports of its format and keeps the others.
    const OutputFormat format = exports.front().format;
    // An interim result that carries just the id and the exports; imageDidFinish later replaces it
    // with the full one. If png and webp are stored and a new webp list arrives, png is kept, the
    // old webp entries go and the new ones are appended.
    VantoResult updated;
    updated.vantoID = url;
    if (auto old = results_.find(url); old != results_.end()) {
        for (const ExportResult& e : old->second.exports) {
            if (e.format != format) updated.exports.push_back(e);
        }
    }
    updated.exports.insert(updated.exports.end(), exports.begin(), exports.end());
    results_[url] = std::move(updated);
    emit resultsChanged();
    if (auto merged = mergedExport(exports)) setCombinedPDF(merged);
}

void VantoQueue::mergeDidProgress(const QUuid& batch, bool mergesOnly,
                                  const std::optional<PDFMergeProgress>& progress) {
    // A missing merge progress means that this batch merges nothing or that its merge has ended,
    // so a late page must not bring it back.
    if (batch != progressID_ || !pdfMergeProgress_) return;
    if (!progress) {
        // A batch that only merges keeps the merge on show until it ends.
        if (mergesOnly) return;
        // Clearing the progress marks the merge as over: progressFraction then counts all its
        // pages as done and begins to add the share of the image in hand. The stopping text is
        // left standing.
        setPDFMergeProgress(std::nullopt);
        if (status_ != kStoppingText) setStatus(kCompressingText);
        return;
    }
    const PDFMergeProgress& p = *progress;
    // written counts from one, so written 3 belongs to pdfMergeSources_[2]. The page is recorded
    // before the forward test below, so a page reported out of order still gets its own result
    // although it does not move the progress.
    if (p.total >= 2 && p.written >= 1 && static_cast<size_t>(p.written) <= pdfMergeSources_.size()) {
        PageResultMap pages = pdfPageResults_;
        pages[pdfMergeSources_[static_cast<size_t>(p.written - 1)]] = p;
        setPDFPageResults(std::move(pages));
    }
    if (p.written <= pdfMergeProgress_->written) return;
    setPDFMergeProgress(p);
    // The last page is in and the file remains to be saved. Testing for the merging text keeps a
    // stopping message from being replaced.
    if (p.written == p.total && status_ == kMergingText) setStatus(kSavingPDFText);
}

void VantoQueue::documentDidProgress(const QUuid& batch, const std::string& url,
                                     const DocumentExportProgress& progress) {
    if (batch != progressID_ || !activeVantos_.count(url)) return;
    // Progress moves forward separately for each format. With 5 pages processed for png, a report
    // of 4 or 5 for png is dropped, while a first report for webp is accepted.
    auto known = documentFormats_.find(progress.format);
    if (known != documentFormats_.end() && progress.processed <= known->second.processed) return;
    documentFormats_[progress.format] = progress;
    const std::optional<ExportResult>& page = progress.exportResult;
    // A page can be previewed once it has both an index and a file. Keying by page index keeps the
    // pages in order and lets a repeated page replace itself.
    if (page && page->pageIndex && page->destination) {
        documentPreviewSource_ = url;
        documentPreviewPages_[progress.format][*page->pageIndex] = *page;
    }
    setDocumentExport(progress);
}

void VantoQueue::imageDidFinish(BatchTask& task, size_t index, const VantoResult& result) {
    // The task's address stands in for the batch id here, since this callback can reach the task.
    if (job_.get() != &task || !task.report) return;
    std::set<std::string> active = activeVantos_;
    // From here on, export and document hops for this image fail the active check, so the document
    // state cleared below is not refilled by them.
    active.erase(result.vantoID);
    setActiveVantos(std::move(active));
    setDocumentExport(std::nullopt);
    documentFormats_.clear();
    documentPreviewPages_.clear();
    documentPreviewSource_.reset();

    // This separate list is handed to addResult and is then what results_ and the combined PDF are
    // taken from; the result itself stays as it came.
    std::vector<ExportResult> exports = result.exports;
    // The index comes from the runner, so it is checked before it is used on the request's list.
    if (index < task.request.vantos.size()) {
        task.telemetry.addResult(task.request.vantos[index], result, exports, task.request.replacesOriginals,
                                 random_);
    }
    VantoResult stored = result;
    stored.exports = exports;
    results_[result.vantoID] = std::move(stored);
    emit resultsChanged();
    if (auto merged = mergedExport(exports)) setCombinedPDF(merged);

    // The report counts the result as it was received.
    task.report->add(result);
    // The count is taken from the report instead of being kept separately, so the footer and the
    // report agree.
    setCompleted(static_cast<int>(task.report->processed));
}

void VantoQueue::finishBatch(const std::shared_ptr<BatchTask>& task) {
    // The end resets job_, so a second finish for the same task stops here.
    if (job_ != task || !task->report) return;
    CompressionReport& report = *task->report;
    report.finishedAt = clock_.now();
    // Set before the report is used below, so that telemetry, the status line, the saved report
    // and the pending one all carry it.
    if (task->cancelled) report.interrupted = true;

    if (task->telemetry.enabled()) {
        if (Telemetry* telemetry = Telemetry::shared()) {
            telemetry->send(QLatin1String(kCompressionFinishEvent), task->engineVersion,
                            task->telemetry.finishData(report, clock_.uptimeNanoseconds()));
        }
        sendDiagnostics(task->telemetry.samples(), task->engineVersion);
    }

    // Counts of zero add nothing. A stopped batch with two failures and no other shortfalls reads
    // 已停止，, then the summary, then ，2 个失败.
    QString status = report.isStopped() ? QStringLiteral("已停止，") : QString();
    status += report.summaryText();
    if (int64_t n = report.failedCount(); n > 0)
        status += QStringLiteral("，") + number(n) + QStringLiteral(" 个失败");
    if (int64_t n = report.unsupported.value_or(0); n > 0)
        status += QStringLiteral("，") + number(n) + QStringLiteral(" 个暂未支持原图压缩");
    if (int64_t n = report.missedTargetCount(); n > 0)
        status += QStringLiteral("，") + number(n) + QStringLiteral(" 个未达体积目标");
    setStatus(status);

    saveReport(report);

    setActiveVantos({});
    setPDFMergeProgress(std::nullopt);
    setPDFPageResults({});
    // report refers into the task, which stays valid after this because the finishing callback
    // holds its own shared pointer.
    job_.reset();
    setBusy(false);
    // Comes last so that a slot called directly by this signal finds the job gone and busy already
    // cleared.
    setPendingReport(report);
}

}  // namespace quorvane
