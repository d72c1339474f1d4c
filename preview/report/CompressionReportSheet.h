// The result sheet: the summary of one finished or stopped batch with its
// follow-up actions (reveal the outputs, replace originals, close).
#ifndef QV_PREVIEW_COMPRESSIONREPORTSHEET_H
#define QV_PREVIEW_COMPRESSIONREPORTSHEET_H

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CompressionReport.h"
#include "ReportSheetContent.h"

class QVBoxLayout;

namespace quorvane {

class InkLabel;
class ReportButton;
class ReportTableRow;
class WorkspacePanelHeader;

// Shows ReportSheetContent::make of its values and state, top to bottom: the
// panel header (title size 19, no maximize), the headline (25, bold, a heading),
// the info line (13), then either the empty hint or the format table with the
// notes under it, the history warning, the status line, flexible space of at
// least 14 and the buttons at the trailing edge; 24 points of padding, 560 wide,
// at least as high as the content's minimum, on a rounded solid surface with a
// 1-point border. Return or Enter pressed in the sheet act as the primary button.
//
// The sheet reads the report and never changes it; the only action that touches
// files is the caller's replacement. "仍然替换" moves the sheet to applying (header,
// "仍然替换" and the primary button disabled, the reveal button usable) and starts
// the replacement as a task of the application's event loop, not of the sheet: it
// runs to its end also when the sheet has gone by then, and its answer is shown
// only while the sheet still exists. Main thread only.
class CompressionReportSheet : public QWidget {
    Q_OBJECT
  public:
    // Starts the replacement; `done` is to be called once, on the main thread, with
    // the text to show (a summary or a refusal).
    using ReplaceAction = std::function<void(std::function<void(const QString&)> done)>;

    // What the caller supplies; the sheet keeps its own state across new values.
    struct Values {
        CompressionReport report;
        std::optional<QString> historyWarning;
        // Absent: nothing to reveal, no reveal button.
        std::function<void()> openResults;
        // Images whose outputs may still replace their originals; 0: no offer.
        int64_t replacementCount = 0;
        ReplaceAction replaceFromResults;
        std::function<void()> close;
    };

    CompressionReportSheet(const CompressionReport& report, const std::optional<QString>& historyWarning,
                           std::function<void()> openResults, int64_t replacementCount,
                           ReplaceAction replaceFromResults, std::function<void()> close,
                           QWidget* parent = nullptr);
    explicit CompressionReportSheet(Values values, QWidget* parent = nullptr);

    // New values from the caller (a report updated in the history, a new count);
    // whether a replacement runs and its answer stay.
    void setValues(Values values);
    const Values& values() const { return values_; }

    bool applyingReplacement() const { return applying_; }
    const std::optional<QString>& replacementStatus() const { return status_; }
    const ReportSheetContent& content() const { return content_; }

    // The replace action of "仍然替换"; does nothing unless the offer stands.
    void replaceAnyway();

    WorkspacePanelHeader* header() const { return header_; }
    InkLabel* headlineLabel() const { return headline_; }
    InkLabel* infoLabel() const { return info_; }
    InkLabel* emptyHintLabel() const { return emptyHint_; }
    InkLabel* notesLabel() const { return notes_; }
    InkLabel* historyWarningLabel() const { return warning_; }
    InkLabel* statusLabel() const { return statusLine_; }
    QWidget* table() const { return table_; }
    // The header row first, then one row per exported format.
    const std::vector<ReportTableRow*>& tableRows() const { return rows_; }
    // None when not shown.
    ReportButton* revealButton() const;
    ReportButton* replaceButton() const;
    ReportButton* primaryButton() const { return primary_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void rebuildTable();
    void finishReplacement(const QString& text);

    Values values_;
    bool applying_ = false;
    std::optional<QString> status_;
    ReportSheetContent content_;

    QVBoxLayout* stack_;
    WorkspacePanelHeader* header_;
    InkLabel* headline_;
    InkLabel* info_;
    InkLabel* emptyHint_;
    QWidget* table_;
    QVBoxLayout* tableLayout_;
    std::vector<ReportTableRow*> rows_;
    std::vector<ReportSheetContent::Row> shownRows_;
    InkLabel* notes_;
    InkLabel* warning_;
    InkLabel* statusLine_;
    QWidget* buttonRow_;
    ReportButton* reveal_;
    ReportButton* replace_;
    ReportButton* primary_;
};

}  // namespace quorvane

#endif
