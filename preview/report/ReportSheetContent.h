// Everything the result sheet shows, as a plain value computed from the report,
// the sheet's construction values and its two pieces of view state. The widget
// only lays it out.
#ifndef QV_PREVIEW_REPORTSHEETCONTENT_H
#define QV_PREVIEW_REPORTSHEETCONTENT_H

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "CompressionReport.h"

namespace quorvane {

struct ReportSheetContent {
    // Widths and heights of the layout, in points.
    static constexpr double kWidth = 560;
    static constexpr double kPadding = 24;
    static constexpr double kMinimumHeightEmpty = 232;
    static constexpr double kMinimumHeightTable = 304;
    static constexpr double kMinimumHeightFull = 336;
    static constexpr double kRowHeight = 24;
    static constexpr double kFormatColumnWidth = 104;
    static constexpr double kCountColumnWidth = 76;
    static constexpr double kChangeColumnWidth = 106;
    static constexpr double kRevealButtonWidth = 180;
    static constexpr double kReplaceButtonWidth = 100;
    static constexpr double kCloseButtonWidth = 88;

    // The four texts of one row of the format table.
    struct Row {
        QString format;
        QString count;
        QString sizes;
        QString change;
        bool operator==(const Row&) const = default;
    };

    enum class Action { Reveal, Replace, Close };
    struct Button {
        Action action;
        QString title;
        double width;
        bool primary;
        bool enabled;
        bool operator==(const Button&) const = default;
    };

    // The panel title: "任务结果", "任务已停止" or "任务已完成".
    QString title;
    // The header (with its close button) is usable.
    bool headerEnabled = true;
    QString headline;
    // The info line's items, joined by " · " in infoLine().
    QStringList infoItems;
    bool infoWarns = false;
    // The format table's data rows (the header row is kTableHeader); empty: no table.
    std::vector<Row> rows;
    // Without a table: the hint under the info line.
    QString emptyHint;
    // With a table: the result notes under it, joined by " · "; empty: none.
    QString notesUnderTable;
    std::optional<QString> historyWarning;
    std::optional<QString> statusLine;
    // Left to right, after the flexible space.
    std::vector<Button> buttons;
    // Of the content stack, without the padding.
    double minimumHeight = kMinimumHeightEmpty;

    QString infoLine() const { return infoItems.join(QStringLiteral(" · ")); }
    bool showsTable() const { return !rows.empty(); }

    // The header row of the table.
    static Row tableHeader();
    // The entries of `formats` with at least one output exported, in their order.
    static std::vector<CompressionReport::FormatSummary> exportedFormats(const CompressionReport& report);
    // At most three notes: failed images, unsupported files, unchanged originals.
    static QStringList resultNotes(const CompressionReport& report);

    // canOpenResults: the caller supplied the reveal action. replacementCount: the
    // images that may still replace their originals (0: no offer).
    static ReportSheetContent make(const CompressionReport& report,
                                   const std::optional<QString>& historyWarning, bool canOpenResults,
                                   int64_t replacementCount, bool applyingReplacement,
                                   const std::optional<QString>& replacementStatus);
};

}  // namespace quorvane

#endif
