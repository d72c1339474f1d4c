/*
 * Stacks history rows for a scroll view and makes row widgets only where they are needed.
 * setReports updates the rows whose id stays, deletes the rest, then runs relayout for positions
 * and buildVisibleRows for widgets. relayout works from heights alone, so it can count rows that
 * have no widget. buildVisibleRows searches the tops that relayout left, so relayout has to run
 * first whenever the reports change. Scrolling, resizing and a new parent lead back to
 * buildVisibleRows, and a row's heightChanged leads to relayout.
 */
#include "HistoryRowColumn.h"

#include <QEvent>

#include <algorithm>
#include <set>

#include "HistoryRow.h"

namespace quorvane {

HistoryRowColumn::HistoryRowColumn(HistoryExpansion& expansion, QWidget* parent)
    : QWidget(parent), expansion_(expansion) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryRowColumn::setReports(const std::vector<CompressionReport>& reports) {
    reports_ = reports;
    std::set<QUuid> ids;
    for (const CompressionReport& r : reports_) {
        ids.insert(r.id);
        auto built = rows_.find(r.id);
        if (built != rows_.end()) built->second->setReport(r);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = rows_.erase(it);
    }
    relayout();
    buildVisibleRows();
}

HistoryRow* HistoryRowColumn::builtRow(size_t index) const {
    if (index >= reports_.size()) return nullptr;
    auto it = rows_.find(reports_[index].id);
    return it == rows_.end() ? nullptr : it->second;
}

HistoryRow* HistoryRowColumn::row(size_t index) {
    if (index >= reports_.size()) return nullptr;
    if (HistoryRow* built = builtRow(index)) return built;
    HistoryRow* made = build(index);
    relayout();
    return made;
}

// Gives the row no position; that is left to relayout.
HistoryRow* HistoryRowColumn::build(size_t index) {
    auto* made = new HistoryRow(reports_[index], expansion_, this);
    rows_[reports_[index].id] = made;
    // Every shut row is as tall as any other: one line of header.
    if (shutHeight_ == 0) shutHeight_ = made->shutHeight();
    connect(made, &HistoryRow::heightChanged, this, &HistoryRowColumn::relayout);
    made->show();
    return made;
}

int HistoryRowColumn::rowHeight(size_t index) const {
    if (HistoryRow* built = builtRow(index)) return built->sizeHint().height();
    return shutHeight_;
}

int HistoryRowColumn::rowTop(size_t index) const {
    return index < tops_.size() ? tops_[index] : totalHeight_;
}

void HistoryRowColumn::relayout() {
    // Setting the minimum height below can resize the column, whose resizeEvent calls here again;
    // the flag ends that nested call.
    if (relayingOut_) return;
    relayingOut_ = true;
    // Rows without a widget need a known height, so the first row is built to measure it, even
    // when out of view.
    if (shutHeight_ == 0 && !reports_.empty()) build(0);
    tops_.resize(reports_.size());
    int y = 0;
    for (size_t i = 0; i < reports_.size(); ++i) {
        tops_[i] = y;
        const int h = rowHeight(i);
        if (HistoryRow* built = builtRow(i)) built->setGeometry(0, y, width(), h);
        // Three shut rows 46 high get the tops 0, 56 and 112 and a total of 158: no gap follows
        // the last.
        y += h + (i + 1 < reports_.size() ? kSpacing : 0);
    }
    if (y != totalHeight_) {
        totalHeight_ = y;
        setMinimumHeight(totalHeight_);
        updateGeometry();
    }
    relayingOut_ = false;
}

void HistoryRowColumn::buildVisibleRows() {
    if (reports_.empty()) return;
    watchViewport();
    // The visible part: the span of the parent (the scroll view's viewport) in this
    // column's coordinates; without a parent, the column's own height.
    int top = 0;
    int bottom = height();
    if (const QWidget* viewport = parentWidget()) {
        // Scrolling gives the column a negative y. At y = -1000 in a viewport 600 high the visible
        // span is 1000 to 1600, and 400 to 2200 with the margin.
        top = -y();
        bottom = top + viewport->height();
    }
    const int margin = bottom - top;
    const int from = top - margin;
    const int to = bottom + margin;
    bool built = false;
    auto first = std::upper_bound(tops_.begin(), tops_.end(), from);
    // Steps back to the last row starting at or before from, as it may reach into the span. With
    // tops 56 apart and from = 400, the first top beyond is 448 (row 8), so the loop starts at row
    // 7, top 392.
    size_t index = first == tops_.begin() ? 0 : static_cast<size_t>(first - tops_.begin()) - 1;
    for (; index < reports_.size() && tops_[index] <= to; ++index) {
        if (!builtRow(index)) {
            build(index);
            built = true;
        }
    }
    // A row whose id is already expanded is taller than the shut height counted for it, so the
    // tops below it move.
    if (built) relayout();
}

void HistoryRowColumn::watchViewport() {
    QWidget* viewport = parentWidget();
    if (viewport == watchedViewport_) return;
    if (watchedViewport_) watchedViewport_->removeEventFilter(this);
    watchedViewport_ = viewport;
    if (viewport) viewport->installEventFilter(this);
}

QSize HistoryRowColumn::sizeHint() const {
    return {0, totalHeight_};
}

QSize HistoryRowColumn::minimumSizeHint() const {
    return {0, totalHeight_};
}

bool HistoryRowColumn::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        watchViewport();
        buildVisibleRows();
    }
    return QWidget::event(event);
}

void HistoryRowColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    buildVisibleRows();
}

void HistoryRowColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    buildVisibleRows();
}

bool HistoryRowColumn::eventFilter(QObject* watched, QEvent* event) {
    // A viewport that grows taller need not move or resize the column, so its own resize is
    // watched.
    if (watched == watchedViewport_ && event->type() == QEvent::Resize) buildVisibleRows();
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvane
