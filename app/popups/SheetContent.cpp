/*
 * Builds the widget for each kind of pop-up and wires its buttons to the queue and to the host's
 * close action. Most kinds need only a constructor call. The result sheet goes through
 * reportSheet, which also keeps it up to date by recomputing all its values whenever the queue
 * reports a change. No parent is given to the widgets here, so the caller has to take them over.
 */
#include "SheetContent.h"

#include <algorithm>

#include "CompressionHistorySheet.h"
#include "CompressionReportSheet.h"
#include "EagleUpdatePanel.h"
#include "QueuedImagePreview.h"
#include "VantoQueue.h"
#include "WorkspaceMessagePanel.h"

namespace quorvane {

CompressionReport SheetContent::shownReport(const CompressionReport& report, const VantoQueue& queue) {
    const std::vector<CompressionReport>& history = queue.history();
    // Matched by id, not by content, because the stored entry may have changed since the report
    // was handed over. A report missing from the history is shown as it was given.
    const auto stored = std::find_if(history.begin(), history.end(),
                                     [&](const CompressionReport& r) { return r.id == report.id; });
    return stored != history.end() ? *stored : report;
}

QWidget* SheetContent::reportSheet(const CompressionReport& report, VantoQueue& queue,
                                   std::function<void()> close) {
    // The sheet's values from the queue as it is now: the history's entry of the
    // report, the history warning, the reveal action while outputs exist, and the
    // count of originals that may still be replaced.
    VantoQueue* q = &queue;
    // Holds its own copies of the report and the close action, since it runs again long after this
    // function has returned. The queue is held by pointer, so each run reads its present state.
    auto values = [q, report, close] {
        CompressionReportSheet::Values v;
        v.report = shownReport(report, *q);
        if (!q->historyWarning().isEmpty()) v.historyWarning = q->historyWarning();
        // Set only while there are outputs; v is built anew on each run, so the action disappears
        // once they are gone.
        if (!q->existingOutputs().empty()) v.openResults = [q] { q->revealOutputs(); };
        v.replacementCount = q->replaceableCount(report);
        // The replacement may end after the sheet has closed; it needs only the
        // queue, which outlives every window.
        v.replaceFromResults = [q, report](std::function<void(const QString&)> done) {
            q->replaceOriginals(report, std::move(done));
        };
        v.close = close;
        return v;
    };
    auto* sheet = new CompressionReportSheet(values());
    // The three signals must have the same signature to stand in one list. With the sheet as
    // context object, the connections end when it is destroyed, so values are never set on a
    // deleted sheet.
    for (auto signal :
         {&VantoQueue::historyChanged, &VantoQueue::historyWarningChanged, &VantoQueue::resultsChanged}) {
        QObject::connect(&queue, signal, sheet, [sheet, values] { sheet->setValues(values()); });
    }
    return sheet;
}

QWidget* SheetContent::make(const WorkspaceSheet& sheet, VantoQueue& queue, WorkspaceModels,
                            std::function<void()> close) {
    // Each case reads the value belonging to its kind without testing it, so a sheet's kind and
    // its value must agree.
    switch (sheet.kind()) {
        case WorkspaceSheet::Kind::preview:
            return new QueuedImagePreview(queue, *sheet.previewSource(), sheet.previewInitialFormat(),
                                          std::move(close));
        case WorkspaceSheet::Kind::report:
            return reportSheet(*sheet.reportValue(), queue, std::move(close));
        case WorkspaceSheet::Kind::update:
            return new WorkspaceMessagePanel(*sheet.notice(), std::move(close));
        case WorkspaceSheet::Kind::eagleUpdate:
            return new EagleUpdatePanel(*sheet.eagleRelease(), std::move(close));
        case WorkspaceSheet::Kind::confirmReplacement:
            return new WorkspaceMessagePanel(
                UpdateNotice(QString::fromUtf8(replacementTitle), QString::fromUtf8(replacementMessage)),
                std::move(close), QString::fromUtf8(replacementConfirm),
                [target = &queue] { target->setReplacesOriginals(true); });
        case WorkspaceSheet::Kind::history:
            return new CompressionHistorySheet(queue, std::move(close));
    }
    // Every kind listed above returns; without a default, a compiler that checks switches can
    // point out a newly added kind.
    return nullptr;
}

}  // namespace quorvane
