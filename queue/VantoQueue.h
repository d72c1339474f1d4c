// The queue model behind the main window: the queued images, the export settings,
// the selection, the working states, the results of the last batch, the footer's
// status line and the history of finished batches. One instance per process; the
// window binds to its properties and calls it on the main thread only.
//
// Settings (in the given SettingsStore; nothing is registered as a default):
//   "exportFormats"      list of "png", "webp", "jpg", "pdf" in that order
//   "exportOriginalFormat"               Boolean
//   "exportQuality"      "lossless", "balanced" or "extreme"
//   "replaceOriginalsAfterCompression"   Boolean
//   "fullPowerCompression"               Boolean
// Construction writes "exportQuality", "replaceOriginalsAfterCompression" and
// "fullPowerCompression" back every time, and "exportFormats" with
// "exportOriginalFormat" when "exportFormats" was absent; every later change of
// quality, replace mode, full-power mode or explicit formats is written at once.
// A list or text key holding another kind of value reads as absent. The output
// folder is not a setting.
//
// While the queue is working (a batch, an import or a replacement of originals
// from a report runs) every action that changes the list or starts work is
// refused; selecting is not. Files from outside that arrive meanwhile wait and
// are imported together, in arrival order, once it is idle.
#ifndef QUORVANE_VANTO_QUEUE_H
#define QUORVANE_VANTO_QUEUE_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CompressionEngine.h"
#include "CompressionReport.h"
#include "DocumentExportProgress.h"
#include "DroppedFiles.h"
#include "ExportQuality.h"
#include "ExportResult.h"
#include "OutputFormat.h"
#include "PDFMergeProgress.h"
#include "QueueServices.h"
#include "SettingsStore.h"
#include "Vanto.h"
#include "VantoResult.h"
#include "qv_engine.h"

namespace quorvane {

class BatchTelemetry;

// A set of output formats; iteration follows the declaration order png, webp,
// jpg, pdf.
using FormatSet = std::set<OutputFormat>;

// Settings keys of the queue.
inline constexpr const char* kExportFormatsKey = "exportFormats";
inline constexpr const char* kExportOriginalFormatKey = "exportOriginalFormat";
inline constexpr const char* kExportQualityKey = "exportQuality";
inline constexpr const char* kReplaceOriginalsKey = "replaceOriginalsAfterCompression";
inline constexpr const char* kFullPowerKey = "fullPowerCompression";

// What one import scan hands back to the main thread.
struct ImportOutcome {
    // The complete new list, or nothing when the queue list is unchanged.
    std::optional<std::vector<Vanto>> newList;
    // Entries appended (new length minus the length at the start).
    int64_t added = 0;
    // The import returned at least one file.
    bool foundAny = false;
    // Items the import could not use.
    int skipped = 0;
    // The format shared by all imported files; only probed for a first import.
    std::optional<OutputFormat> suggestedFormat;
};

// The scan of an import (off the main thread): imports the paths and merges the
// files into a copy of the queued list. A file already queued is not added again,
// except that an entry found through a folder takes the place of a queued entry of
// the same file that came without a folder or with fewer relative folders.
ImportOutcome scanForImport(ImportService& import, const std::vector<std::string>& paths,
                            const std::optional<std::string>& outputRoot, const std::vector<Vanto>& snapshot,
                            bool firstImport);

class VantoQueue : public QObject {
    Q_OBJECT

  public:
    // The list selection, by Vanto id (source path).
    struct Selection {
        std::set<std::string> ids;
        // The focused image (shown in the preview; the moving end of a range).
        std::optional<std::string> active;
        // The fixed end of a range.
        std::optional<std::string> anchor;
        bool operator==(const Selection&) const = default;
    };
    // The result of each image of the last batch, by the image's source path.
    using ResultMap = std::map<std::string, VantoResult>;
    // The page each merged image became, by the image's source path.
    using PageResultMap = std::map<std::string, PDFMergeProgress>;
    // Per format, the progress of the document whose pages are being exported.
    using DocumentFormatMap = std::map<OutputFormat, DocumentExportProgress>;
    // Per format, the exported pages of that document by page index.
    using DocumentPageMap = std::map<OutputFormat, std::map<int, ExportResult>>;

  private:
    Q_PROPERTY(std::vector<quorvane::Vanto> vantos READ vantos NOTIFY vantosChanged)
    Q_PROPERTY(bool usesOriginalFormat READ usesOriginalFormat WRITE setUsesOriginalFormat NOTIFY
                   usesOriginalFormatChanged)
    Q_PROPERTY(quorvane::FormatSet selectedFormats READ selectedFormats WRITE setSelectedFormats NOTIFY
                   selectedFormatsChanged)
    Q_PROPERTY(quorvane::ExportQuality quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(std::optional<std::string> output READ output NOTIFY outputChanged)
    Q_PROPERTY(bool replacesOriginals READ replacesOriginals WRITE setReplacesOriginals NOTIFY
                   replacesOriginalsChanged)
    Q_PROPERTY(bool fullPower READ fullPower WRITE setFullPower NOTIFY fullPowerChanged)
    Q_PROPERTY(quorvane::VantoQueue::Selection selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(std::optional<std::string> focusedURL READ focusedURL NOTIFY selectionChanged)
    Q_PROPERTY(std::set<std::string> selectedURLs READ selectedURLs NOTIFY selectionChanged)
    Q_PROPERTY(quorvane::VantoQueue::ResultMap results READ results NOTIFY resultsChanged)
    Q_PROPERTY(std::optional<quorvane::ExportResult> combinedPDF READ combinedPDF NOTIFY combinedPDFChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(bool replacingFromReport READ replacingFromReport NOTIFY replacingFromReportChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(std::set<std::string> activeVantos READ activeVantos NOTIFY activeVantosChanged)
    Q_PROPERTY(std::optional<quorvane::PDFMergeProgress> pdfMergeProgress READ pdfMergeProgress NOTIFY
                   pdfMergeProgressChanged)
    Q_PROPERTY(
        quorvane::VantoQueue::PageResultMap pdfPageResults READ pdfPageResults NOTIFY pdfPageResultsChanged)
    Q_PROPERTY(std::optional<quorvane::DocumentExportProgress> documentExport READ documentExport NOTIFY
                   documentExportChanged)
    Q_PROPERTY(std::vector<quorvane::CompressionReport> history READ history NOTIFY historyChanged)
    Q_PROPERTY(QString historyWarning READ historyWarning NOTIFY historyWarningChanged)
    Q_PROPERTY(std::optional<quorvane::CompressionReport> pendingReport READ pendingReport NOTIFY
                   pendingReportChanged)
    Q_PROPERTY(bool working READ isWorking NOTIFY derivedStateChanged)
    Q_PROPERTY(quorvane::FormatSet effectiveFormats READ effectiveFormats NOTIFY derivedStateChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY derivedStateChanged)
    Q_PROPERTY(bool hasOwnFormatOutputs READ hasOwnFormatOutputs NOTIFY derivedStateChanged)
    Q_PROPERTY(bool showsOpaqueSourceWarning READ showsOpaqueSourceWarning NOTIFY derivedStateChanged)

  public:
    // Restores the settings and loads the history. historyDirectory absent: the
    // default folder of services.bundleIdentifier (defaultHistoryDirectory).
    // preferences and every service must outlive the queue.
    VantoQueue(std::optional<QString> historyDirectory, SettingsStore& preferences,
               QueueServices services = {}, QObject* parent = nullptr);
    ~VantoQueue() override;

    // --- Queue list and export settings -------------------------------------
    const std::vector<Vanto>& vantos() const { return vantos_; }
    bool usesOriginalFormat() const { return usesOriginalFormat_; }
    // Plain setter: writes no setting (setFormats and useOriginalFormat do).
    void setUsesOriginalFormat(bool value);
    const FormatSet& selectedFormats() const { return selectedFormats_; }
    // Plain setter: writes no setting.
    void setSelectedFormats(const FormatSet& formats);
    // The formats the user chose last; what is stored and what selectedFormats
    // returns to after a suggested format.
    const FormatSet& preferredFormats() const { return preferredFormats_; }
    ExportQuality quality() const { return quality_; }
    // Persisting setters: every assignment is written to the store.
    void setQuality(ExportQuality quality);
    bool replacesOriginals() const { return replacesOriginals_; }
    void setReplacesOriginals(bool value);
    bool fullPower() const { return fullPower_; }
    void setFullPower(bool value);
    // The chosen output folder; none: outputs go beside each original.
    const std::optional<std::string>& output() const { return output_; }

    // Explicit output formats: stores "exportOriginalFormat" false and
    // "exportFormats" (in png, webp, jpg, pdf order).
    void setFormats(const FormatSet& formats);
    // Each image in its own format family: stores "exportOriginalFormat" true.
    void useOriginalFormat();

    // The formats a batch would write: the own-family outputs of the queued images
    // when usesOriginalFormat, else selectedFormats.
    FormatSet effectiveFormats() const;
    bool canStart() const;
    bool hasOwnFormatOutputs() const;
    // The side panel's note on opaque images converted to PNG or WebP.
    bool showsOpaqueSourceWarning() const;

    // --- Working states -------------------------------------------------------
    bool busy() const { return busy_; }
    bool importing() const { return importing_; }
    bool replacingFromReport() const { return replacingFromReport_; }
    bool isWorking() const { return busy_ || importing_ || replacingFromReport_; }

    // --- Selection and order --------------------------------------------------
    const Selection& selection() const { return selection_; }
    std::optional<std::string> focusedURL() const { return selection_.active; }
    std::set<std::string> selectedURLs() const { return selection_.ids; }
    // A click on a row: Shift extends from the anchor, Control (the platform's
    // Command) toggles; both together add the range. Works while working.
    void select(const std::string& url, Qt::KeyboardModifiers modifiers);
    // Select all (keeps the focused image, else focuses the first).
    void selectAll();
    // Moves the dragged images before (after = false) or after the target image.
    // Refused while working.
    void move(const std::set<std::string>& images, const std::string& target, bool after);

    // --- Intake and editing ---------------------------------------------------
    // The open panel for adding files (folders = false) or folders.
    void presentAddPanel(bool folders);
    // The open panel for choosing the output folder.
    void presentOutputPanel();
    // Sets the output folder, or the default placement for none. Refused while working.
    void setOutput(const std::optional<std::string>& folder);
    // Starts an import of file and folder paths; the new images are appended in the
    // order of the paths. Makes no working test: callers do (importIfIdle) or hold
    // the importing state (a drop).
    void importURLs(const std::vector<std::string>& paths);
    void importIfIdle(const std::vector<std::string>& paths);
    // Collects the dropped items' file URLs and imports them in drop order. False
    // when refused (working, or nothing dropped).
    bool handleDrop(std::vector<std::shared_ptr<DropItemProvider>> providers);
    // Files from outside (the file-manager hand-off, pasted file lists, files
    // opened with the program): file URLs are kept (localFilePath), in order, and
    // imported once the queue is idle. At most kMaximumWaitingInputs wait; later
    // ones are dropped.
    static constexpr std::size_t kMaximumWaitingInputs = 100000;
    void receiveExternalURLs(const QList<QUrl>& urls);
    void removeSelected();
    void clear();

    // --- Results, status and history ------------------------------------------
    const ResultMap& results() const { return results_; }
    const std::optional<ExportResult>& combinedPDF() const { return combinedPDF_; }
    const QString& status() const { return status_; }
    // Finished batches, newest first.
    const std::vector<CompressionReport>& history() const { return history_; }
    // A problem of the history store; empty when there is none. Never cleared.
    const QString& historyWarning() const { return historyWarning_; }
    const QString& historyDirectory() const { return historyDirectory_; }
    const std::optional<CompressionReport>& pendingReport() const { return pendingReport_; }
    // Returns the report waiting to be shown and forgets it.
    std::optional<CompressionReport> takePendingReport();
    // Puts the report into the history (in place of one with the same id, else
    // first) and writes its file; a failed write only sets historyWarning.
    void saveReport(const CompressionReport& report);
    // Fills history from the history folder.
    void loadHistory();

    // --- Batch control ------------------------------------------------------------
    // Starts a batch of the queued images with the current engine's tuning
    // parameters, executable (absent: in-process only) and version. Does nothing
    // while working, with an empty queue, or with no output format.
    void start(const QVStrategy& parameters, const std::optional<EngineExecutable>& executable,
               uint32_t engineVersion);
    // The same with the engine the start action has just re-read from its store.
    void start(const CompressionEngine& engine);
    // Stops the running batch: no further image is admitted, started ones finish
    // and the report is saved as interrupted. Without a batch only the status
    // changes.
    void stop();

    // Images finished in the running (or last) batch.
    int completed() const { return completed_; }
    // Images being compressed now.
    const std::set<std::string>& activeVantos() const { return activeVantos_; }
    // Pages written of the PDF being merged; none when no merge is on show.
    const std::optional<PDFMergeProgress>& pdfMergeProgress() const { return pdfMergeProgress_; }
    const PageResultMap& pdfPageResults() const { return pdfPageResults_; }
    // The images merged into the PDF, in page order.
    const std::vector<std::string>& pdfMergeSources() const { return pdfMergeSources_; }
    // The document being exported as page images, its per-format progress and the
    // pages offered in its preview.
    const std::optional<DocumentExportProgress>& documentExport() const { return documentExport_; }
    const DocumentFormatMap& documentFormats() const { return documentFormats_; }
    const std::optional<std::string>& documentPreviewSource() const { return documentPreviewSource_; }
    const DocumentPageMap& documentPreviewPages() const { return documentPreviewPages_; }
    int mergePageCount() const { return mergePageCount_; }
    bool mergesOnly() const { return mergesOnly_; }
    // Identifies the current (or last) batch.
    const QUuid& progressID() const { return progressID_; }

    // --- Footer and preview queries (read only) -----------------------------------
    // "3 / 12": merge pages while a merge is on show, else images done of queued.
    QString progressCountText() const;
    // The status line; while a document's pages are exported "已导出 WebP 2 / 10 张".
    QString statusText() const;
    // The footer's progress, 0 to 0.99 (never 1, also when all is done). smooth: a
    // batch of one image creeps forward with the time since its start.
    double progressFraction(bool smooth) const;
    // The page an image became in the merged PDF.
    std::optional<PDFMergeProgress> mergePageProgress(const std::string& url) const;
    // The image whose page is being written into the merged PDF now.
    bool isBeingMerged(const std::string& url) const;
    // The outputs the previews of one image can show: its own written exports, the
    // exported pages of the document being exported, then the merged PDF.
    std::vector<ExportResult> previewExports(const std::string& url) const;
    // The file the previews read as the image's original: the private copy when its
    // output has taken the original's place (none without one), else the image.
    std::optional<std::string> originalPreviewURL(const std::string& url) const;

    // --- Replacing from a report and revealing outputs ----------------------------
    // Results of the last batch that can still replace their original; 0 unless the
    // report is the newest of the history.
    int replaceableCount(const CompressionReport& report) const;
    // Replaces the originals of the last batch's deferred offers (only for the
    // newest report). completion gets the answer text on the main thread, also
    // when the request is refused; it is set as the status too after a replacement.
    void replaceOriginals(const CompressionReport& report, std::function<void(const QString&)> completion);
    // The written outputs of the last batch that still exist as files.
    std::vector<std::string> existingOutputs() const;
    // The output folder of every queued image, without duplicates, sorted by path.
    std::vector<std::string> outputFolders() const;
    // Opens the one output folder that holds the outputs, else shows the output
    // files selected in the file manager. Nothing without existing outputs.
    void revealOutputs();

  signals:
    void vantosChanged();
    void usesOriginalFormatChanged();
    void selectedFormatsChanged();
    void qualityChanged();
    void outputChanged();
    void replacesOriginalsChanged();
    void fullPowerChanged();
    void selectionChanged();
    void resultsChanged();
    void combinedPDFChanged();
    void busyChanged();
    void importingChanged();
    void replacingFromReportChanged();
    void statusChanged();
    void historyChanged();
    void historyWarningChanged();
    void pendingReportChanged();
    void completedChanged();
    void activeVantosChanged();
    void pdfMergeProgressChanged();
    void pdfPageResultsChanged();
    void documentExportChanged();
    // Any of working, effectiveFormats, canStart, hasOwnFormatOutputs and
    // showsOpaqueSourceWarning may have changed.
    void derivedStateChanged();

  private:
    void restoreSettings();
    void setVantos(std::vector<Vanto> vantos);
    void setSelection(Selection selection);
    void setStatus(const QString& status);
    void setHistoryWarning(const QString& warning);
    void setCombinedPDF(std::optional<ExportResult> combined);
    void setResults(ResultMap results);
    // Working states. Each assignment of busy or importing runs the observer that
    // starts the import of waiting outside files once the queue is idle.
    void setBusy(bool value);
    void setImporting(bool value);
    void setReplacingFromReport(bool value);
    void workingStateAssigned(bool value);
    // Queues drainExternalInputs on the main thread.
    void scheduleDrain();
    void drainExternalInputs();
    void finishImport(const ImportOutcome& outcome, bool snapshotWasEmpty);
    void selectOnly(const std::optional<std::string>& url);
    void presentPanel(const OpenPanelRequest& request,
                      std::function<void(VantoQueue&, const QStringList&)> onConfirm);

    // The running batch: the values frozen at its start, its pipeline handle, its
    // report and telemetry tallies.
    struct BatchTask;
    void runBatch(const std::shared_ptr<BatchTask>& task);
    void imageDidStart(const Vanto& vanto);
    void imageDidExport(const QUuid& batch, const std::string& url, const std::vector<ExportResult>& exports);
    void mergeDidProgress(const QUuid& batch, bool mergesOnly,
                          const std::optional<PDFMergeProgress>& progress);
    void documentDidProgress(const QUuid& batch, const std::string& url,
                             const DocumentExportProgress& progress);
    void imageDidFinish(BatchTask& task, size_t index, const VantoResult& result);
    void finishBatch(const std::shared_ptr<BatchTask>& task);
    void setCompleted(int value);
    void setActiveVantos(std::set<std::string> active);
    void setPDFMergeProgress(std::optional<PDFMergeProgress> progress);
    void setPDFPageResults(PageResultMap results);
    void setDocumentExport(std::optional<DocumentExportProgress> progress);
    void setPendingReport(std::optional<CompressionReport> report);
    void finishReplacement(const CompressionReport& report, size_t collected,
                           const std::vector<VantoResult>& returned,
                           const std::function<void(const QString&)>& completion);

    SettingsStore& preferences_;
    Clock& clock_;
    RandomSource& random_;
    ImportService& import_;
    BatchRunner& batchRunner_;
    OriginalReplacer& replacer_;
    OpenPanel* openPanel_;
    FileManager* fileManager_;

    std::vector<Vanto> vantos_;
    bool usesOriginalFormat_ = false;
    FormatSet selectedFormats_{OutputFormat::png};
    FormatSet preferredFormats_{OutputFormat::png};
    ExportQuality quality_ = ExportQuality::balanced;
    std::optional<std::string> output_;
    bool replacesOriginals_ = false;
    bool fullPower_ = false;
    Selection selection_;
    ResultMap results_;
    std::optional<ExportResult> combinedPDF_;
    bool busy_ = false;
    bool importing_ = false;
    // Paths from outside waiting until the queue is idle, in arrival order.
    std::vector<std::string> externalInputs_;
    QString status_;
    std::vector<CompressionReport> history_;
    QString historyWarning_;
    std::optional<CompressionReport> pendingReport_;
    QString historyDirectory_;
    bool replacingFromReport_ = false;

    // Batch state (kept after the end for the result sheet and the previews).
    int completed_ = 0;
    std::set<std::string> activeVantos_;
    std::optional<PDFMergeProgress> pdfMergeProgress_;
    PageResultMap pdfPageResults_;
    std::vector<std::string> pdfMergeSources_;
    std::optional<DocumentExportProgress> documentExport_;
    DocumentFormatMap documentFormats_;
    std::optional<std::string> documentPreviewSource_;
    DocumentPageMap documentPreviewPages_;
    int mergePageCount_ = 0;
    bool mergesOnly_ = false;
    // System uptime in seconds when the batch started.
    double progressStarted_ = 0;
    std::shared_ptr<BatchTask> job_;
    QUuid progressID_;
};

}  // namespace quorvane

#endif
