// The queue list panel: header ("图片队列", the count, "移除", "清空"), the column
// header and one row per queued image with its name, original size and one
// status cell per effective format, in the kit's fading scroll view. Clicks
// select through the queue (Shift and Ctrl as the queue defines).
#ifndef QUORVANE_QUEUE_LIST_VIEW_H
#define QUORVANE_QUEUE_LIST_VIEW_H

#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quorvane {

class FadingScrollView;
class QueueRowView;
class VantoQueue;
class WorkspaceButton;
class WorkspaceSpinner;

class QueueListView : public QWidget {
    Q_OBJECT
  public:
    explicit QueueListView(VantoQueue& queue, QWidget* parent = nullptr);

    // Re-reads the queue (also run on every change it publishes).
    void refresh();

    QLabel* countLabel() const { return count_; }
    QLabel* emptyLabel() const { return empty_; }
    WorkspaceButton* removeButton() const { return remove_; }
    WorkspaceButton* clearButton() const { return clear_; }
    FadingScrollView* scrollView() const { return scroll_; }
    // The column titles: "图像", "原图", then one per effective format.
    QStringList columnTitles() const;
    // The rows in queue order.
    const std::vector<QueueRowView*>& rows() const { return rows_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeImporting();

    VantoQueue& queue_;
    QLabel* count_;
    WorkspaceButton* remove_;
    WorkspaceButton* clear_;
    QWidget* separator_;
    QLabel* empty_;
    QWidget* importing_;
    QWidget* columns_;
    QHBoxLayout* columnsLayout_;
    std::vector<QLabel*> formatTitles_;
    FadingScrollView* scroll_;
    QVBoxLayout* rowsLayout_;
    std::vector<QueueRowView*> rows_;
};

}  // namespace quorvane

#endif
