// One batch in the history sheet: a collapsible row.
#ifndef QV_PREVIEW_HISTORYROW_H
#define QV_PREVIEW_HISTORYROW_H

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QPointer>

#include "CompressionReport.h"

namespace quorvane {

class HistoryExpansion;
class InkLabel;
class ReportDetails;
class WorkspaceHoverLayer;

// A plain button whose label is the whole row. The header, 13 points medium with
// 5 points above and below: the "chevron-right" icon (12, secondary text, turned a
// quarter while open, no accessible element), the date of finishedAt, flexible
// space of at least 8, and "任务已停止" or "任务已完成" in secondary text. While
// open, the report's ReportDetails follow 10 points below. 10 points of padding
// all round; behind it the control shape filled with the quiet fill, opaque while
// open and clear while shut; over it the hover highlight. Content that does not
// fit (while the row opens or closes) is cut at the row's edge.
//
// A tap toggles the report's id in the expansion. The row follows the expansion:
// chevron, background, the details' opacity and the row's height move together
// along one ease-out curve of the duration the change came with, at once when it
// came with none. Accessibility: value "已展开" / "已收起", hint "收起任务详情" /
// "展开任务详情".
class HistoryRow : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 10;
    static constexpr int kHeaderPadding = 5;

    HistoryRow(const CompressionReport& report, HistoryExpansion& expansion, QWidget* parent = nullptr);

    const CompressionReport& report() const { return report_; }
    // A report of the same id with other content: the texts follow.
    void setReport(const CompressionReport& report);

    // Whether the row's id is in the expansion (the state the row moves to).
    bool isExpanded() const { return expanded_; }
    // How far open the row is drawn: 0 shut, 1 open.
    double openness() const { return openness_; }
    // The running animation (a test reads its duration); none when at rest.
    QVariantAnimation* animation() const { return animation_; }
    double chevronDegrees() const { return openness_ * 90.0; }
    // The row's height while shut: the header and the padding.
    int shutHeight() const;

    InkLabel* dateLabel() const { return date_; }
    InkLabel* statusLabel() const { return status_; }
    // None until the row is first opened.
    ReportDetails* details() const { return details_; }
    WorkspaceHoverLayer* hoverLayer() const { return hoverLayer_; }

    // "任务已停止" or "任务已完成".
    static QString statusText(const CompressionReport& report);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The row's height may have changed (its column lays the rows out again).
    void heightChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void expansionChanged(const QUuid& id, double seconds);
    void moveTo(bool expanded, double seconds);
    void setOpenness(double value);
    void ensureDetails();
    void layoutChildren();
    void refreshAccessibility();
    int headerHeight() const;
    int detailsHeight() const;

    CompressionReport report_;
    HistoryExpansion& expansion_;
    bool expanded_ = false;
    double openness_ = 0;
    QWidget* header_;
    QWidget* chevron_;
    InkLabel* date_;
    InkLabel* status_;
    ReportDetails* details_ = nullptr;
    QPointer<QVariantAnimation> animation_;
    WorkspaceHoverLayer* hoverLayer_;
};

}  // namespace quorvane

#endif
