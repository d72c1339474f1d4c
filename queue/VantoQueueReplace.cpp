// Acting on the outcome of the last batch: replacing originals later from its
// report, and showing the written outputs in the file manager.
//
// The queue's results always belong to the most recent batch, so a replacement is
// only offered for the newest report of the history.
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "Paths.h"
#include "DetachedWork.h"
#include "QtMainExecutor.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

// Replaces originals with the outputs of the last batch on request, and shows those outputs in the
// file manager. replaceOriginals copies the pending replacements out of results_ and hands them to
// a worker thread; finishReplacement then merges the answers back on the main thread and updates
// the report, the status text and the caller. The replacing flag is raised before the worker
// starts and lowered after the merge. Revealing reads the same results_ and leaves them unchanged.
const QString kResultsChanged = QStringLiteral("本次压缩结果已变化，请重新压缩。");
const QString kNothingToReplace = QStringLiteral("没有可替换的原图。");

QString pathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A thread of its own that quitting waits for.
void runDetached(std::function<void()> work) {
    DetachedWork::start(std::move(work));
}

// Reads the history as newest first. The empty check has to come first, since front() on an empty
// vector is undefined.
bool isNewest(const std::vector<CompressionReport>& history, const CompressionReport& report) {
    return !history.empty() && history.front().id == report.id;
}

}  // namespace

// Counts the results that still carry an offer. finishReplacement rebuilds the entries it handles
// without one, so the count drops after a run.
int VantoQueue::replaceableCount(const CompressionReport& report) const {
    if (!isNewest(history_, report)) return 0;
    return static_cast<int>(std::count_if(results_.begin(), results_.end(), [](const auto& entry) {
        return entry.second.replacement.has_value();
    }));
}

void VantoQueue::replaceOriginals(const CompressionReport& report,
                                  std::function<void(const QString&)> completion) {
    // Holds completion by reference, so it may serve only the early returns below: further down
    // completion is moved into the worker's lambda.
    auto answer = [&completion](const QString& text) {
        if (completion) completion(text);
    };
    if (isWorking() || !isNewest(history_, report)) {
        answer(kResultsChanged);
        return;
    }
    // The newest report as the history holds it; a batch cannot start meanwhile.
    CompressionReport newest = history_.front();
    // Copies of the offers, so that the worker thread needs no access to results_.
    std::vector<ResultReplacement> collected;
    for (const auto& [url, result] : results_) {
        if (result.replacement) collected.push_back(*result.replacement);
    }
    if (collected.empty()) {
        answer(kNothingToReplace);
        return;
    }
    setReplacingFromReport(true);

    QPointer<VantoQueue> self(this);
    OriginalReplacer* replacer = &replacer_;
    // mutable lets the captures be moved on into the inner lambda; with const captures std::move
    // would quietly copy them.
    runDetached([self, replacer, newest = std::move(newest), collected = std::move(collected),
                 completion = std::move(completion)]() mutable {
        std::vector<VantoResult> returned;
        returned.reserve(collected.size());
        for (const ResultReplacement& r : collected) returned.push_back(replacer->replaceFromResult(r));
        postToMainThread([self, newest = std::move(newest), count = collected.size(),
                          returned = std::move(returned), completion = std::move(completion)] {
            // Tested on the main thread, just before use. If the queue is gone by then, the
            // answers are dropped and completion is not called.
            if (self) self->finishReplacement(newest, count, returned, completion);
        });
    });
}

void VantoQueue::finishReplacement(const CompressionReport& report, size_t collected,
                                   const std::vector<VantoResult>& returned,
                                   const std::function<void(const QString&)>& completion) {
    // The merge edits a copy, and setResults receives the finished map once instead of one change
    // per image.
    ResultMap results = results_;
    int64_t replaced = 0;
    for (const VantoResult& r : returned) {
        auto entry = results.find(r.vantoID);
        // An answer whose image has no result any more is passed over. It does not raise replaced,
        // so the summary counts it as kept.
        if (entry == results.end()) continue;
        const VantoResult& old = entry->second;
        // A replacement succeeded if one of the returned exports was written to the image's own
        // path. An export without a destination compares unequal.
        auto inPlace = std::find_if(r.exports.begin(), r.exports.end(),
                                    [&](const ExportResult& e) { return e.destination == r.vantoID; });
        VantoResult updated;
        updated.vantoID = r.vantoID;
        updated.exports = old.exports;
        if (inPlace != r.exports.end()) {
            // The output now sits at the original's path; the other formats stay.
            for (ExportResult& e : updated.exports) {
                // With PNG and WebP outputs and a PNG written in place, the PNG entry takes the
                // new destination and the WebP entry stays as it was.
                if (e.format == inPlace->format) e = *inPlace;
            }
            updated.originalSnapshot = r.originalSnapshot;
            ++replaced;
        } else {
            updated.preservedOriginal = r.preservedOriginal;
            updated.originalSnapshot = old.originalSnapshot;
        }
        // Either way the offer is used up.
        entry->second = std::move(updated);
    }
    setResults(std::move(results));

    // With 5 collected and 3 replaced, kept is 2 and the text reads "已替换 3 张原图 · 2 张保留原图". With
    // none kept the second part is left out.
    const int64_t kept = static_cast<int64_t>(collected) - replaced;
    if (replaced >= 1) {
        CompressionReport updated = report;
        // Adds to what earlier runs recorded: 2 before and 3 now give 5, and a report without a
        // count starts from 0.
        updated.replacedFromResults = updated.replacedFromResults.value_or(0) + replaced;
        saveReport(updated);
    }
    QString text = QStringLiteral("已替换 ") + QString::number(static_cast<qlonglong>(replaced)) +
                   QStringLiteral(" 张原图");
    if (kept >= 1)
        text += QStringLiteral(" · ") + QString::number(static_cast<qlonglong>(kept)) +
                QStringLiteral(" 张保留原图");
    setStatus(text);
    // Releases outside files that waited, like the end of a batch or an import.
    setReplacingFromReport(false);
    if (completion) completion(text);
}

// Checks the disk anew on each call, so outputs deleted or moved since the batch drop out, as do
// directories and paths whose status cannot be read.
std::vector<std::string> VantoQueue::existingOutputs() const {
    std::vector<std::string> files;
    for (const auto& [url, result] : results_) {
        for (const ExportResult& e : result.exports) {
            if (!e.destination) continue;
            std::error_code error;
            std::filesystem::file_status status = std::filesystem::status(*e.destination, error);
            if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
            files.push_back(*e.destination);
        }
    }
    return files;
}

// The set merges images that share a folder and returns the folders sorted.
std::vector<std::string> VantoQueue::outputFolders() const {
    std::set<std::string> folders;
    for (const Vanto& v : vantos_) folders.insert(v.outputFolder(output_));
    return {folders.begin(), folders.end()};
}

void VantoQueue::revealOutputs() {
    std::vector<std::string> files = existingOutputs();
    if (files.empty() || !fileManager_) return;
    QStringList shown;
    for (const std::string& f : files) shown.append(pathText(f));

    // Outputs that took their original's place lie among the user's files.
    bool replacedInPlace = std::any_of(results_.begin(), results_.end(), [](const auto& entry) {
        const VantoResult& r = entry.second;
        return std::any_of(r.exports.begin(), r.exports.end(),
                           [&](const ExportResult& e) { return e.destination == r.vantoID; });
    });
    if (replacedInPlace) {
        fileManager_->showFiles(shown);
        return;
    }

    std::set<std::string> parents;
    for (const std::string& f : files) parents.insert(parentPath(f));
    std::vector<std::string> holding;
    for (const std::string& folder : outputFolders()) {
        // The slash keeps siblings apart: "/a/out" holds files in "/a/out/x" but not in "/a/out2".
        // The folder itself has no trailing slash, hence the separate equality test.
        const std::string prefix = folder + "/";
        bool holds = std::any_of(parents.begin(), parents.end(), [&](const std::string& p) {
            return p == folder || p.compare(0, prefix.size(), prefix) == 0;
        });
        if (holds) holding.push_back(folder);
    }
    // A single folder that holds outputs can simply be opened. With several, or with none that
    // matches, the files themselves are shown.
    if (holding.size() == 1) {
        fileManager_->openFolder(pathText(holding.front()));
    } else {
        fileManager_->showFiles(shown);
    }
}

}  // namespace quorvane
