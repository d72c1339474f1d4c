// The queue model's construction, settings, derived predicates, working states,
// outside files and history. Selection and ordering are in
// VantoQueueSelection.cpp, intake and editing in VantoQueueIntake.cpp.
#include "VantoQueue.h"

#include <QPointer>

#include <algorithm>

#include "HistoryStore.h"
#include "InputFormat.h"
#include "LocalFileURL.h"
#include "QtMainExecutor.h"

namespace quorvane {

namespace {

QString key(const char* k) {
    return QString::fromLatin1(k);
}

}  // namespace

// Services left out of the bundle fall back to process-wide defaults, but openPanel_ and
// fileManager_ are kept as given and may be null. The members hold references, so nothing here
// owns a service.
VantoQueue::VantoQueue(std::optional<QString> historyDirectory, SettingsStore& preferences,
                       QueueServices services, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      clock_(services.clock ? *services.clock : systemClock()),
      random_(services.random ? *services.random : systemRandomSource()),
      import_(services.import ? *services.import : pipelineImport()),
      batchRunner_(services.batchRunner ? *services.batchRunner : pipelineBatchRunner()),
      replacer_(services.replacer ? *services.replacer : pipelineReplacer()),
      openPanel_(services.openPanel),
      fileManager_(services.fileManager),
      historyDirectory_(historyDirectory ? *historyDirectory
                                         : defaultHistoryDirectory(services.bundleIdentifier)),
      progressID_(QUuid::createUuid()) {
    // History has to be loaded first, because restoreSettings falls back to history_ for formats
    // and quality when the store holds none.
    loadHistory();
    restoreSettings();
    // Restoring wrote the settings back; a damaged settings file has been set
    // aside by then, and the status line says so once.
    if (std::optional<QString> notice = preferences_.takeNotice()) setStatus(*notice);
}

void VantoQueue::restoreSettings() {
    // Read before anything else, since the branch without stored formats goes through setFormats,
    // which stores false under this same key.
    bool originalFormat = preferences_.boolean(key(kExportOriginalFormatKey));
    setReplacesOriginals(preferences_.boolean(key(kReplaceOriginalsKey)));
    setFullPower(preferences_.boolean(key(kFullPowerKey)));

    // This branch uses the plain setter, so the stored list is left as it was, including names
    // that did not parse, until formats are next chosen explicitly.
    if (std::optional<QStringList> stored = preferences_.stringList(key(kExportFormatsKey))) {
        FormatSet formats;
        for (const QString& entry : *stored) {
            if (auto format = outputFormatFromRawValue(entry.toStdString())) formats.insert(*format);
        }
        // Names that do not parse are dropped; a list of nothing but such names
        // falls back to PNG, while a list stored empty stays empty.
        if (!stored->isEmpty() && formats.empty()) formats = {OutputFormat::png};
        preferredFormats_ = formats;
        setSelectedFormats(formats);
    } else {
        FormatSet formats{OutputFormat::png};
        // Without a stored list, the first report from the front that did not replace originals
        // decides. For example, a replacing report followed by one with WebP and JPG and one with
        // PDF gives WebP and JPG. The loop stops at that report even if it names no formats, which
        // leaves PNG.
        for (const CompressionReport& report : history_) {
            if (report.replacingOriginals.value_or(false)) continue;
            if (!report.formats.empty()) {
                formats.clear();
                for (const CompressionReport::FormatSummary& s : report.formats) formats.insert(s.format);
            }
            break;
        }
        // Stores the derived list too, so the next launch takes the branch above and no longer
        // depends on the history.
        setFormats(formats);
    }

    // Puts the flag back in memory and in the store after setFormats may have cleared both. The
    // explicit formats restored above stay in place underneath it.
    if (originalFormat) {
        setUsesOriginalFormat(true);
        preferences_.setBoolean(key(kExportOriginalFormatKey), true);
    }

    std::optional<ExportQuality> quality;
    if (std::optional<QString> stored = preferences_.string(key(kExportQualityKey))) {
        quality = exportQualityFromRawValue(stored->toStdString());
    }
    // Reached when the text is absent or does not parse. Only the front report is consulted here,
    // whether or not it replaced originals, and balanced applies if it has no quality.
    if (!quality) {
        quality = (!history_.empty() && history_.front().quality) ? *history_.front().quality
                                                                  : ExportQuality::balanced;
    }
    setQuality(*quality);
}

// --- Export settings ----------------------------------------------------------

void VantoQueue::setUsesOriginalFormat(bool value) {
    if (usesOriginalFormat_ == value) return;
    usesOriginalFormat_ = value;
    // effectiveFormats and canStart both depend on this flag, so the derived signal has to
    // accompany the property's own.
    emit usesOriginalFormatChanged();
    emit derivedStateChanged();
}

void VantoQueue::setSelectedFormats(const FormatSet& formats) {
    if (selectedFormats_ == formats) return;
    selectedFormats_ = formats;
    emit selectedFormatsChanged();
    emit derivedStateChanged();
}

void VantoQueue::setQuality(ExportQuality quality) {
    bool changed = quality_ != quality;
    quality_ = quality;
    // The store is written even when the value is unchanged: at construction a restored balanced
    // equals the member's default and would otherwise never be saved. Only a pointer is passed to
    // fromUtf8, so the text from rawValue must be zero-terminated.
    preferences_.setString(key(kExportQualityKey), QString::fromUtf8(rawValue(quality).data()));
    if (changed) emit qualityChanged();
}

void VantoQueue::setReplacesOriginals(bool value) {
    bool changed = replacesOriginals_ != value;
    replacesOriginals_ = value;
    preferences_.setBoolean(key(kReplaceOriginalsKey), value);
    if (changed) emit replacesOriginalsChanged();
}

void VantoQueue::setFullPower(bool value) {
    bool changed = fullPower_ != value;
    fullPower_ = value;
    preferences_.setBoolean(key(kFullPowerKey), value);
    if (changed) emit fullPowerChanged();
}

void VantoQueue::setFormats(const FormatSet& formats) {
    setUsesOriginalFormat(false);
    preferences_.setBoolean(key(kExportOriginalFormatKey), false);
    preferredFormats_ = formats;
    setSelectedFormats(formats);
    QStringList raw;
    // Walking allOutputFormats rather than the argument fixes the stored order. An empty set is
    // stored as an empty list, which restoreSettings keeps empty instead of turning it into PNG.
    for (OutputFormat format : allOutputFormats) {
        if (formats.count(format)) raw.append(QString::fromUtf8(rawValue(format).data()));
    }
    preferences_.setStringList(key(kExportFormatsKey), raw);
}

void VantoQueue::useOriginalFormat() {
    // selectedFormats_, preferredFormats_ and the stored list are untouched, so the explicit
    // choice survives while this mode is on.
    setUsesOriginalFormat(true);
    preferences_.setBoolean(key(kExportOriginalFormatKey), true);
}

// --- Derived predicates --------------------------------------------------------

FormatSet VantoQueue::effectiveFormats() const {
    if (!usesOriginalFormat_) return selectedFormats_;
    FormatSet formats;
    for (const Vanto& v : vantos_) {
        std::optional<InputFormat> input = inputFormatFromPath(v.source);
        // Images with an unrecognised format, or with no output in their own family, add nothing,
        // so the result can be empty even for a filled queue.
        if (!input) continue;
        if (std::optional<OutputFormat> own = sameFamilyOutput(*input)) formats.insert(*own);
    }
    return formats;
}

bool VantoQueue::canStart() const {
    if (isWorking() || vantos_.empty()) return false;
    // Original-format mode passes without looking at the images, even if effectiveFormats would be
    // empty. With explicit formats, an empty choice blocks the start.
    return usesOriginalFormat_ || !effectiveFormats().empty();
}

bool VantoQueue::hasOwnFormatOutputs() const {
    FormatSet effective = effectiveFormats();
    for (const Vanto& v : vantos_) {
        std::optional<InputFormat> input = inputFormatFromPath(v.source);
        if (!input) continue;
        std::optional<OutputFormat> own = sameFamilyOutput(*input);
        // One matching image is enough. In original-format mode that is any image with an
        // own-family output; otherwise that output must also be among the selected formats.
        if (own && effective.count(*own)) return true;
    }
    return false;
}

bool VantoQueue::showsOpaqueSourceWarning() const {
    if (usesOriginalFormat_) return false;
    std::vector<OutputFormat> converted;
    for (OutputFormat f : {OutputFormat::png, OutputFormat::webp}) {
        if (selectedFormats_.count(f)) converted.push_back(f);
    }
    if (converted.empty()) return false;
    for (const Vanto& v : vantos_) {
        if (!v.opaqueSource) continue;
        std::optional<InputFormat> input = inputFormatFromPath(v.source);
        if (!input) continue;
        for (OutputFormat f : converted) {
            // Staying within the family is no conversion: an opaque PNG raises nothing while only
            // PNG is chosen, but does once WebP is chosen as well.
            if (!isSameFamily(f, *input)) return true;
        }
    }
    return false;
}

// --- Plain state ------------------------------------------------------------------

void VantoQueue::setVantos(std::vector<Vanto> vantos) {
    if (vantos_ == vantos) return;
    vantos_ = std::move(vantos);
    emit vantosChanged();
    emit derivedStateChanged();
}

void VantoQueue::setSelection(Selection selection) {
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

void VantoQueue::setStatus(const QString& status) {
    if (status_ == status) return;
    status_ = status;
    emit statusChanged();
}

void VantoQueue::setHistoryWarning(const QString& warning) {
    if (historyWarning_ == warning) return;
    historyWarning_ = warning;
    emit historyWarningChanged();
}

void VantoQueue::setCombinedPDF(std::optional<ExportResult> combined) {
    // Only clearing an already empty value is silent. Any other assignment signals without
    // comparing, even if the new result equals the old one.
    if (!combinedPDF_ && !combined) return;
    combinedPDF_ = std::move(combined);
    emit combinedPDFChanged();
}

void VantoQueue::setResults(ResultMap results) {
    if (results_.empty() && results.empty()) return;
    results_ = std::move(results);
    emit resultsChanged();
}

// --- Working states and outside files ----------------------------------------------

void VantoQueue::setBusy(bool value) {
    bool changed = busy_ != value;
    busy_ = value;
    if (changed) {
        emit busyChanged();
        emit derivedStateChanged();
    }
    // Runs even when the value did not change, so assigning false again still gives waiting files
    // a chance to be imported.
    workingStateAssigned(value);
}

void VantoQueue::setImporting(bool value) {
    bool changed = importing_ != value;
    importing_ = value;
    if (changed) {
        emit importingChanged();
        emit derivedStateChanged();
    }
    workingStateAssigned(value);
}

void VantoQueue::setReplacingFromReport(bool value) {
    if (replacingFromReport_ == value) return;
    replacingFromReport_ = value;
    emit replacingFromReportChanged();
    emit derivedStateChanged();
    // The end of a replacement releases waiting outside files like the other two.
    if (!value && !externalInputs_.empty() && !isWorking()) scheduleDrain();
}

void VantoQueue::workingStateAssigned(bool value) {
    // The other states count too: if a batch ends while an import is still running, nothing is
    // scheduled here, and the end of the import does it.
    if (!value && !externalInputs_.empty() && !isWorking()) scheduleDrain();
}

void VantoQueue::scheduleDrain() {
    // The queue may be destroyed before the posted call runs; the guarded pointer is then null and
    // the call does nothing. Several drains may be pending at once, and those that find the list
    // already emptied have no effect.
    QPointer<VantoQueue> self(this);
    postToMainThread([self] {
        if (self) self->drainExternalInputs();
    });
}

void VantoQueue::receiveExternalURLs(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        // The limit counts paths already waiting. With 99,999 waiting and three local files
        // arriving, the first is kept and the other two are dropped.
        if (externalInputs_.size() >= kMaximumWaitingInputs) break;
        if (auto path = localFilePath(url)) externalInputs_.push_back(std::move(*path));
    }
    // While working, the paths just stay in the list, and the setter that ends the working state
    // schedules the drain.
    if (!externalInputs_.empty() && !isWorking()) scheduleDrain();
}

void VantoQueue::drainExternalInputs() {
    // Found working again: the paths wait for the next idle moment.
    if (isWorking()) return;
    std::vector<std::string> waiting = std::move(externalInputs_);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. Emptying it
    // before the import starts also keeps a second pending drain from importing the same paths
    // again.
    externalInputs_.clear();
    if (!waiting.empty()) importIfIdle(waiting);
}

void VantoQueue::importIfIdle(const std::vector<std::string>& paths) {
    // Paths refused here are discarded, not queued; only receiveExternalURLs makes files wait.
    if (isWorking()) return;
    importURLs(paths);
}

// --- Reports and history --------------------------------------------------------------

std::optional<CompressionReport> VantoQueue::takePendingReport() {
    std::optional<CompressionReport> report = std::move(pendingReport_);
    // Moving out of an optional leaves it holding a moved-from value, so without the reset a
    // report would still seem to be pending.
    pendingReport_.reset();
    if (report) emit pendingReportChanged();
    return report;
}

void VantoQueue::saveReport(const CompressionReport& report) {
    auto same = std::find_if(history_.begin(), history_.end(),
                             [&](const CompressionReport& r) { return r.id == report.id; });
    if (same != history_.end()) {
        *same = report;
    } else {
        // Inserting at the front keeps the newest report first, which the quality and format
        // fallbacks in restoreSettings rely on. A report with a known id keeps its position
        // instead.
        history_.insert(history_.begin(), report);
    }
    emit historyChanged();
    // The list is updated and announced before the write, so a report that could not be saved is
    // still shown for this session.
    if (!writeHistoryFile(historyDirectory_, report)) setHistoryWarning(QString::fromUtf8(kHistoryNotSaved));
}

void VantoQueue::loadHistory() {
    HistoryListing listing = readHistoryFolder(historyDirectory_);
    // A missing folder just means no history yet, so it raises no warning, unlike a folder that
    // exists but cannot be read. Both leave history_ as it was.
    if (listing.missing) return;
    if (listing.unreadable) {
        setHistoryWarning(QString::fromUtf8(kHistoryFolderUnreadable));
        return;
    }
    // Skipped files cause only a warning; the reports that could be read still replace the whole
    // list below.
    if (listing.skippedFiles) setHistoryWarning(QString::fromUtf8(kHistoryFilesUnreadable));
    history_ = std::move(listing.reports);
    emit historyChanged();
}

}  // namespace quorvane
