/*
 * Turns a report into a column of text lines for an opened history row. The static lines function
 * decides which lines appear, in what order and with what words, without making a widget; the
 * constructor then maps each line's kind to a label or a HistoryFormatLine. The content is fixed
 * from then on: HistoryRow deletes the whole widget and makes another when its report changes.
 * Only the opacity varies, passed on to each line as the row moves.
 */
#include "ReportDetails.h"

#include <QVBoxLayout>

#include "ExportQuality.h"
#include "FormatByteCount.h"
#include "InkLabel.h"
#include "KitPainting.h"
#include "OutputFormat.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr int kSpacing = 10;

QString number(int64_t n) {
    return QString::number(static_cast<qlonglong>(n));
}

QString utf8(std::string_view text) {
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::vector<ReportDetails::Line> ReportDetails::lines(const CompressionReport& report) {
    using Kind = Line::Kind;
    std::vector<Line> lines;
    lines.push_back({Kind::Detail, report.detailText(), {}});
    if (report.quality)
        lines.push_back(
            {Kind::Quality, QStringLiteral("导出质量 · ") + utf8(quorvane::title(*report.quality)), {}});
    for (const CompressionReport::FormatSummary& s : report.formats) {
        HistoryFormatLine::Texts texts{
            utf8(quorvane::title(s.format)), number(s.exported) + QStringLiteral(" 个"), {}, {}};
        // Without an exported file and an original size above 0 there is nothing to compare; both
        // texts stay empty, and HistoryFormatLine then leaves out its right-hand pair.
        if (s.exported > 0 && s.originalBytes > 0) {
            texts.sizes =
                formatByteCount(s.originalBytes) + QStringLiteral(" → ") + formatByteCount(s.outputBytes);
            texts.change = s.sizeChangeText();
        }
        lines.push_back({Kind::Format, {}, texts});
    }
    if (const int64_t failed = report.failedCount(); failed >= 1)
        lines.push_back({Kind::Failed, number(failed) + QStringLiteral(" 个文件导出失败"), {}});
    // An absent count reads as 0, so the dereference below is reached only when there is a value.
    if (report.unsupported.value_or(0) >= 1)
        lines.push_back(
            {Kind::Unsupported, number(*report.unsupported) + QStringLiteral(" 个文件暂未支持原图压缩"), {}});
    if (const int64_t missed = report.missedTargetCount(); missed >= 1)
        lines.push_back({Kind::MissedTarget, number(missed) + QStringLiteral(" 个文件未达压缩体积目标"), {}});
    // Depends on the stop alone: unlike the counted notes above, it appears even when the number
    // left is 0.
    if (report.isStopped())
        lines.push_back({Kind::Remaining,
                         QStringLiteral("剩余 ") + number(subtractCounts(report.total, report.processed)) +
                             QStringLiteral(" 张未处理"),
                         {}});
    return lines;
}

ReportDetails::ReportDetails(const CompressionReport& report, QWidget* parent)
    : QWidget(parent), report_(report) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    for (const Line& line : lines(report_)) {
        QWidget* widget = nullptr;
        switch (line.kind) {
            case Line::Kind::Detail:
                widget =
                    new InkLabel(KitPainting::systemFont(13, QFont::Medium), WorkspaceTheme::primaryText());
                break;
            case Line::Kind::Quality:
            case Line::Kind::Remaining:
                widget = new InkLabel(KitPainting::systemFont(12), WorkspaceTheme::secondaryText());
                break;
            case Line::Kind::Failed:
            case Line::Kind::Unsupported:
            case Line::Kind::MissedTarget:
                widget = new InkLabel(KitPainting::systemFont(12), WorkspaceTheme::warning());
                break;
            case Line::Kind::Format:
                widget = new HistoryFormatLine(line.format);
                break;
        }
        // Sets the text for every label kind in one place; for a HistoryFormatLine the cast gives
        // null, its texts having gone in through the constructor.
        if (auto* label = qobject_cast<InkLabel*>(widget)) label->setText(line.text);
        // The layout makes the widget a child of this one, which then deletes it; widgets_ holds
        // plain pointers in line order.
        column->addWidget(widget);
        widgets_.push_back(widget);
    }
}

void ReportDetails::setOpacity(double opacity) {
    for (QWidget* widget : widgets_) {
        // Each widget is one of the two types, so just one of these casts succeeds.
        if (auto* label = qobject_cast<InkLabel*>(widget)) label->setInkOpacity(opacity);
        if (auto* line = qobject_cast<HistoryFormatLine*>(widget)) line->setOpacity(opacity);
    }
}

}  // namespace quorvane
