// Intake and editing of the queue: the open panels, the output folder, imports of
// paths and drops, removal and clearing.
#include <QFile>
#include <QPointer>

#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "Paths.h"
#include "DetachedWork.h"
#include "QtMainExecutor.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

// Paths are held as encoded bytes in std::string and turned into QString just for Qt's panels.
// This function and pathBytes are the two directions and must use the matching QFile conversions.
QString pathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string pathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::vector<std::string> toPaths(const QStringList& list) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(list.size()));
    for (const QString& p : list) paths.push_back(pathBytes(p));
    return paths;
}

// A thread of its own that quitting waits for.
void runDetached(std::function<void()> work) {
    DetachedWork::start(std::move(work));
}

// The add-files panel's extensions: every extension of every input kind, in
// table order.
QStringList addPanelExtensions() {
    QStringList list;
    // A string_view need not end in a zero byte, so the length is passed along.
    for (std::string_view ext : openPanelExtensions()) list.append(QString::fromUtf8(ext.data(), ext.size()));
    return list;
}

// The answers of one drop's items, shared by their completions.
struct DropCollection {
    // Filled by position, so the import order follows the drop and not the order in which the
    // answers come in.
    DroppedFiles files;
    // One flag for each item. The flags are atomic so that of two answers racing for one position
    // exactly one is taken.
    std::unique_ptr<std::atomic<bool>[]> answered;
    // Items still unanswered; the answer that takes it from 1 to 0 starts the import.
    std::atomic<size_t> remaining;
    // Read on the main thread only.
    QPointer<VantoQueue> queue;

    DropCollection(size_t count, VantoQueue* owner)
        : answered(new std::atomic<bool>[count]), remaining(count), queue(owner) {
        // Before C++20 a default-constructed atomic has no defined value, so each flag is set by
        // hand.
        for (size_t i = 0; i < count; ++i) answered[i] = false;
    }
};

}  // namespace

// Runs on a worker thread and therefore works on its arguments alone: it merges the scan into a
// copy of the snapshot and leaves it to finishImport to put the result into the queue.
ImportOutcome scanForImport(ImportService& import, const std::vector<std::string>& paths,
                            const std::optional<std::string>& outputRoot, const std::vector<Vanto>& snapshot,
                            bool firstImport) {
    ImportResult imported = import.importItems(paths, outputRoot);
    std::vector<Vanto> merged = snapshot;
    std::unordered_map<std::string, size_t> index;
    index.reserve(snapshot.size() + imported.vantos.size());
    // merged begins as a copy of the snapshot, so positions in one are valid in the other. New
    // files are indexed as they are appended, which means a file found twice in one import is also
    // recognised as a duplicate.
    for (size_t i = 0; i < snapshot.size(); ++i) index.emplace(snapshot[i].source, i);
    bool changed = false;
    for (const Vanto& n : imported.vantos) {
        auto found = index.find(n.source);
        if (found != index.end()) {
            Vanto& held = merged[found->second];
            // A folder entry is the better record of a file: it places the output
            // under the folder. The deeper of two folder entries wins; a tie keeps
            // the one already queued.
            bool heldIsAtLeastAsDeep =
                held.comesFromFolder() && held.relativeFolders.size() >= n.relativeFolders.size();
            // A loose file never replaces a queued entry. A folder entry two levels deep replaces
            // a loose one or one that is one level deep, but not another that is two deep. The
            // replacement keeps its place in the list.
            if (n.comesFromFolder() && !heldIsAtLeastAsDeep) {
                held = n;
                changed = true;
            }
        } else {
            index.emplace(n.source, merged.size());
            merged.push_back(n);
            changed = true;
        }
    }
    ImportOutcome outcome;
    // Replaced records do not count as added, so this can be 0 although newList is set.
    outcome.added = static_cast<int64_t>(merged.size()) - static_cast<int64_t>(snapshot.size());
    outcome.foundAny = !imported.vantos.empty();
    outcome.skipped = imported.skipped;
    if (firstImport) outcome.suggestedFormat = import.commonSourceFormat(imported.vantos);
    // An empty newList tells finishImport that the queue can stay as it is.
    if (changed) outcome.newList = std::move(merged);
    return outcome;
}

void VantoQueue::presentPanel(const OpenPanelRequest& request,
                              std::function<void(VantoQueue&, const QStringList&)> onConfirm) {
    // Without a panel the request is dropped and onConfirm is never called.
    if (!openPanel_) return;
    QPointer<VantoQueue> self(this);
    openPanel_->present(request, [self, onConfirm = std::move(onConfirm)](const QStringList& paths) {
        // The queue may be gone by the time the user confirms.
        if (self) onConfirm(*self, paths);
    });
}

void VantoQueue::presentAddPanel(bool folders) {
    if (isWorking()) return;
    OpenPanelRequest request;
    request.title = folders ? QStringLiteral("添加文件夹") : QStringLiteral("添加图像文件");
    request.prompt = QStringLiteral("添加");
    request.choosesFiles = !folders;
    request.choosesFolders = folders;
    request.allowsMultipleSelection = true;
    if (!folders) request.allowedExtensions = addPanelExtensions();
    // The queue may have started working while the panel was open, hence importIfIdle; importURLs
    // makes no such check itself.
    presentPanel(request,
                 [](VantoQueue& queue, const QStringList& paths) { queue.importIfIdle(toPaths(paths)); });
}

void VantoQueue::presentOutputPanel() {
    if (isWorking()) return;
    OpenPanelRequest request;
    request.title = QStringLiteral("选择输出位置");
    request.prompt = QStringLiteral("选定文件夹");
    request.choosesFiles = false;
    request.choosesFolders = true;
    request.canCreateFolders = true;
    request.allowsMultipleSelection = false;
    // The panel opens at the chosen output folder, else at the folder of the first queued image,
    // else with no start folder set.
    if (output_) {
        request.startFolder = pathText(*output_);
    } else if (!vantos_.empty()) {
        request.startFolder = pathText(parentPath(vantos_.front().source));
    }
    presentPanel(request, [](VantoQueue& queue, const QStringList& paths) {
        // setOutput checks isWorking again, because time passes between opening the panel and
        // confirming it.
        if (!paths.isEmpty()) queue.setOutput(pathBytes(paths.front()));
    });
}

void VantoQueue::setOutput(const std::optional<std::string>& folder) {
    if (isWorking()) return;
    // An empty folder means the default location. Choosing the same folder again sends no signal
    // but still updates the status line.
    if (output_ != folder) {
        output_ = folder;
        emit outputChanged();
    }
    setStatus(folder ? QStringLiteral("已选择输出位置") : QStringLiteral("已恢复默认输出位置"));
}

// There is no isWorking check here, because handleDrop has already set the importing state when it
// arrives at this point. Other callers must make sure that the queue is idle.
void VantoQueue::importURLs(const std::vector<std::string>& paths) {
    std::optional<std::string> outputRoot;
    if (output_) outputRoot = resolvingSymlinks(*output_);
    // Not the same as snapshotWasEmpty: when original formats are kept no format is suggested, but
    // the first image is still selected after the import.
    const bool firstImport = vantos_.empty() && !usesOriginalFormat_;
    std::vector<Vanto> snapshot = vantos_;
    const bool snapshotWasEmpty = snapshot.empty();
    // Held until finishImport. The new list is built from the snapshot and replaces the queue
    // whole, so an edit made in between would be lost.
    setImporting(true);
    setStatus(QStringLiteral("正在扫描图片…"));

    QPointer<VantoQueue> self(this);
    // The worker uses the service through a plain pointer, as the QPointer to the queue is for the
    // main thread. The service must therefore live until the scan ends.
    ImportService* import = &import_;
    runDetached([self, import, paths, outputRoot, snapshot = std::move(snapshot), firstImport,
                 snapshotWasEmpty]() mutable {
        ImportOutcome outcome = scanForImport(*import, paths, outputRoot, snapshot, firstImport);
        postToMainThread([self = std::move(self), outcome = std::move(outcome), snapshotWasEmpty] {
            if (self) self->finishImport(outcome, snapshotWasEmpty);
        });
    });
}

void VantoQueue::selectOnly(const std::optional<std::string>& url) {
    if (url) {
        setSelection(Selection{{*url}, *url, *url});
    } else {
        setSelection(Selection{});
    }
}

void VantoQueue::finishImport(const ImportOutcome& outcome, bool snapshotWasEmpty) {
    if (outcome.newList) setVantos(*outcome.newList);
    if (snapshotWasEmpty) {
        // A first import suggests the format its files share; the choice is shown,
        // not stored, and the user's preferred formats stay as they are.
        if (!vantos_.empty() && !usesOriginalFormat_) {
            setSelectedFormats(outcome.suggestedFormat ? FormatSet{*outcome.suggestedFormat}
                                                       : preferredFormats_);
        }
        selectOnly(vantos_.empty() ? std::nullopt : std::optional<std::string>(vantos_.front().id()));
    }
    // Cleared after the list, formats and selection are in place, so whoever reacts to the end of
    // the import sees the finished queue.
    setImporting(false);

    QString skippedText;
    if (outcome.skipped > 0) {
        skippedText = QStringLiteral("，") + QString::number(outcome.skipped) +
                      QStringLiteral(" 项为空、无法读取或不支持");
    }
    // Files that were merely found again get the second message. Five files found of which three
    // were queued, plus one skipped, give 已添加 2 张图片 followed by the skipped text for 1.
    if (outcome.added >= 1) {
        setStatus(QStringLiteral("已添加 ") + QString::number(static_cast<qlonglong>(outcome.added)) +
                  QStringLiteral(" 张图片") + skippedText);
    } else if (outcome.foundAny) {
        setStatus(QStringLiteral("所选图片已在队列中") + skippedText);
    } else {
        setStatus(QStringLiteral("没有找到支持的图片"));
    }
}

// False means the drop was refused and none of its items was asked for data.
bool VantoQueue::handleDrop(std::vector<std::shared_ptr<DropItemProvider>> providers) {
    if (isWorking() || providers.empty()) return false;
    // The importing state holds from the drop on, so nothing else can change the
    // queue before the dropped files are imported.
    setImporting(true);
    setStatus(QStringLiteral("正在读取拖入项目…"));

    auto collection = std::make_shared<DropCollection>(providers.size(), this);
    for (size_t i = 0; i < providers.size(); ++i) {
        auto answer = [collection, i](std::optional<QByteArray> data) {
            // Each position counts once, however often its item answers.
            if (collection->answered[i].exchange(true)) return;
            // The data is delivered before the count goes down, so whoever takes the last step
            // finds the answers of all positions in place.
            collection->files.deliver(i, data);
            // fetch_sub returns the value before the subtraction. With three items the answers see
            // 3, 2 and 1, and the one that sees 1 goes on to import.
            if (collection->remaining.fetch_sub(1) != 1) return;
            postToMainThread([collection] {
                if (collection->queue) collection->queue->importURLs(collection->files.orderedURLs());
            });
        };
        // A missing item delivers nothing.
        if (providers[i]) {
            providers[i]->loadFileURL(std::move(answer));
        } else {
            // It still has to answer, because otherwise the count would not reach zero and the
            // import would not start.
            answer(std::nullopt);
        }
    }
    return true;
}

void VantoQueue::removeSelected() {
    // A copy, so slots reacting to the changes below cannot alter the ids while they are still
    // needed.
    const std::set<std::string> ids = selection_.ids;
    if (isWorking()) return;
    std::optional<size_t> firstIndex;
    for (size_t i = 0; i < vantos_.size(); ++i) {
        if (ids.count(vantos_[i].id())) {
            firstIndex = i;
            break;
        }
    }
    // A selection that matches nothing in the queue leaves list, results and status untouched.
    if (!firstIndex) return;
    std::vector<Vanto> kept;
    kept.reserve(vantos_.size());
    for (const Vanto& v : vantos_) {
        if (!ids.count(v.id())) kept.push_back(v);
    }
    setVantos(std::move(kept));
    ResultMap results = results_;
    bool dropped = false;
    for (const std::string& id : ids) dropped |= results.erase(id) > 0;
    // Results are replaced just when one was really removed, which spares a needless change.
    if (dropped) setResults(std::move(results));
    // The merged PDF stays on show as long as any image remains.
    if (vantos_.empty()) setCombinedPDF(std::nullopt);
    if (!vantos_.empty()) {
        // The selection moves to what now stands where the first removed image was. Removing B and
        // C from A B C D gives index 1 and selects D; removing D gives min(2, 3) and selects C.
        selectOnly(vantos_[std::min(vantos_.size() - 1, *firstIndex)].id());
    } else {
        selectOnly(std::nullopt);
    }
    setStatus(QString());
}

void VantoQueue::clear() {
    if (isWorking()) return;
    setVantos({});
    setResults({});
    setCombinedPDF(std::nullopt);
    selectOnly(std::nullopt);
    setStatus(QString());
}

}  // namespace quorvane
