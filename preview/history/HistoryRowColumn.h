// The history sheet's column of rows, built lazily.
#ifndef QV_PREVIEW_HISTORYROWCOLUMN_H
#define QV_PREVIEW_HISTORYROWCOLUMN_H

#include <QUuid>
#include <QWidget>

#include <map>
#include <vector>

#include "CompressionReport.h"

namespace quorvane {

class HistoryExpansion;
class HistoryRow;

// The content of the sheet's scroll view: one HistoryRow per report, in the given
// order, 10 points apart, each as wide as the column. Only rows that come within
// one screenful of the visible part of the scroll view are built, and once built
// a row stays; a row not built yet counts as shut, with the height every shut row
// has. So a history of thousands of reports opens as fast as one of a few, and the
// column is still exactly as tall as all its rows. Rows keep their state across a
// new list as long as their report keeps its id. Main thread only.
class HistoryRowColumn : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSpacing = 10;

    explicit HistoryRowColumn(HistoryExpansion& expansion, QWidget* parent = nullptr);

    void setReports(const std::vector<CompressionReport>& reports);
    size_t rowCount() const { return reports_.size(); }
    // The row of the report at `index`, or none while it is not built.
    HistoryRow* builtRow(size_t index) const;
    // Builds the row at `index` if need be.
    HistoryRow* row(size_t index);
    size_t builtRowCount() const { return rows_.size(); }
    // The top of the row at `index` in the column.
    int rowTop(size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HistoryRow* build(size_t index);
    int rowHeight(size_t index) const;
    void relayout();
    void buildVisibleRows();
    void watchViewport();

    HistoryExpansion& expansion_;
    std::vector<CompressionReport> reports_;
    std::map<QUuid, HistoryRow*> rows_;
    // The top of each row, and the column's height.
    std::vector<int> tops_;
    int totalHeight_ = 0;
    // The height of a shut row; measured on the first row built.
    int shutHeight_ = 0;
    QWidget* watchedViewport_ = nullptr;
    bool relayingOut_ = false;
};

}  // namespace quorvane

#endif
