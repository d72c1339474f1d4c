/*
 * Turns a report and the sheet's state into the texts, rows and buttons to show, without touching
 * a widget. make() first gathers the exported formats and the notes, then fills in the title, info
 * line, table or hint, status line, buttons and minimum height from them. It keeps nothing between
 * calls, so a change in the report or the state needs a new call.
 */
#include "ReportSheetContent.h"

#include "ExportQuality.h"
#include "FormatByteCount.h"
#include "OutputFormat.h"

namespace quorvane {

namespace {

QString number(int64_t n) {
    return QString::number(static_cast<qlonglong>(n));
}

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The order of the texts is the order of Row's fields, which the data rows in make() follow too.
ReportSheetContent::Row ReportSheetContent::tableHeader() {
    return {QStringLiteral("格式"), QStringLiteral("文件数"), QStringLiteral("原图 → 导出"),
            QStringLiteral("体积变化")};
}

std::vector<CompressionReport::FormatSummary> ReportSheetContent::exportedFormats(
    const CompressionReport& report) {
    std::vector<CompressionReport::FormatSummary> exported;
    for (const CompressionReport::FormatSummary& s : report.formats) {
        if (s.exported > 0) exported.push_back(s);
    }
    return exported;
}

QStringList ReportSheetContent::resultNotes(const CompressionReport& report) {
    QStringList notes;
    // A stored image count wins over failedCount(), even when it is 0, and then there is no
    // failure note.
    const int64_t failed = report.failedImages.value_or(report.failedCount());
    if (failed > 0) {
        // Once originals were replaced in the batch, the note must not claim that they were kept.
        const bool replacedInBatch = report.replacementCount.value_or(0) > 0;
        notes << number(failed) + (replacedInBatch ? QStringLiteral(" 张图片有结果没能生成。")
                                                   : QStringLiteral(" 张图片没能压缩，已保留原图。"));
    }
    if (report.unsupported.value_or(0) > 0)
        notes << number(*report.unsupported) + QStringLiteral(" 个文件暂未支持原图压缩");
    if (report.unchangedOriginals.value_or(0) > 0)
        notes << number(*report.unchangedOriginals) + QStringLiteral(" 张图片压缩后没变小，已保留原图。");
    return notes;
}

ReportSheetContent ReportSheetContent::make(const CompressionReport& report,
                                            const std::optional<QString>& historyWarning, bool canOpenResults,
                                            int64_t replacementCount, bool applyingReplacement,
                                            const std::optional<QString>& replacementStatus) {
    ReportSheetContent c;
    const int64_t exportedTotal = report.exportedCount();
    const std::vector<CompressionReport::FormatSummary> exported = exportedFormats(report);
    const QStringList notes = resultNotes(report);

    if (exportedTotal <= 0) {
        c.title = QStringLiteral("任务结果");
    } else {
        c.title = report.isStopped() ? QStringLiteral("任务已停止") : QStringLiteral("任务已完成");
    }
    c.headerEnabled = !applyingReplacement;
    // A batch that replaces originals keeps its summary even with nothing exported.
    c.headline = report.replacingOriginals.value_or(false) || exportedTotal > 0
                     ? report.summaryText()
                     : QStringLiteral("没有文件导出");

    c.infoItems << QStringLiteral("已处理 ") + number(report.processed) + QStringLiteral(" 张图片");
    // Reached only with a remainder: 7 processed of 10 adds an item for 3, while 10 of 10 adds
    // none.
    if (report.processed < report.total)
        c.infoItems << QStringLiteral("另有 ") + number(subtractCounts(report.total, report.processed)) +
                           QStringLiteral(" 张未处理");
    if (exportedTotal > 0 && report.quality)
        c.infoItems << QStringLiteral("导出质量：") + utf8(quorvane::title(*report.quality));
    // With nothing exported the notes move up into the info line, and their presence alone makes
    // that line a warning.
    if (exportedTotal <= 0) c.infoItems << notes;
    c.infoWarns = exportedTotal <= 0 && !notes.isEmpty();

    // A format with no original bytes has no base for a percentage, so its last column gets a dash
    // instead of sizeChangeText().
    for (const CompressionReport::FormatSummary& s : exported) {
        c.rows.push_back(
            {utf8(quorvane::title(s.format)), number(s.exported),
             formatByteCount(s.originalBytes) + QStringLiteral(" → ") + formatByteCount(s.outputBytes),
             s.originalBytes > 0 ? s.sizeChangeText() : QStringLiteral("—")});
    }
    if (exported.empty()) {
        c.emptyHint = report.failedCount() >= 1 ? QStringLiteral("返回图片队列查看各文件的失败原因。")
                                                : QStringLiteral("返回图片队列可继续压缩。");
    } else {
        c.notesUnderTable = notes.join(QStringLiteral(" · "));
    }
    c.historyWarning = historyWarning;

    // The order is the priority: an answer hides the progress text, and progress hides the
    // question, although replacementCount may still be above 0.
    if (replacementStatus) {
        c.statusLine = *replacementStatus;
    } else if (applyingReplacement) {
        c.statusLine = QStringLiteral("正在替换原图…");
    } else if (replacementCount > 0) {
        c.statusLine = number(replacementCount) + QStringLiteral(" 张图片只压小了一点，要替换原图吗？");
    }

    // An answer ends the offer whatever the count. While a replacement runs there is no answer
    // yet, so the button stays in place, disabled.
    const bool offers = replacementCount > 0 && !replacementStatus;
    if (canOpenResults)
        c.buttons.push_back(
            {Action::Reveal, QStringLiteral("在文件管理器中打开"), kRevealButtonWidth, false, true});
    if (offers)
        c.buttons.push_back(
            {Action::Replace, QStringLiteral("仍然替换"), kReplaceButtonWidth, false, !applyingReplacement});
    // Added last in every case, so it ends the row as the primary button. Its text declines the
    // offer when there is one and otherwise just acknowledges the result.
    c.buttons.push_back({Action::Close, offers ? QStringLiteral("保留原图") : QStringLiteral("知道了"),
                         kCloseButtonWidth, true, !applyingReplacement});

    if (exported.empty()) {
        // One or two formats without notes get 304; a third format or any note raises it to 336.
        c.minimumHeight = kMinimumHeightEmpty;
    } else if (exported.size() >= 3 || !notes.isEmpty()) {
        c.minimumHeight = kMinimumHeightFull;
    } else {
        c.minimumHeight = kMinimumHeightTable;
    }
    return c;
}

}  // namespace quorvane
