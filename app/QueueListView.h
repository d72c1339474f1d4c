// The queue list panel: header ("图片队列", the count, "移除", "清空"), the column
// header and one row per queued image with its name, original size and one
// status cell per effective format. Clicks select through the queue (Shift and
// Control as the queue defines); Delete or Backspace removes the selection.
#ifndef QUORVANE_QUEUE_LIST_VIEW_H
#define QUORVANE_QUEUE_LIST_VIEW_H

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QTableWidget;

namespace quorvane {

class VantoQueue;
class WorkspaceButton;
class WorkspaceSpinner;

class QueueListView : public QWidget {
    Q_OBJECT
  public:
    explicit QueueListView(VantoQueue& queue, QWidget* parent = nullptr);

    // Re-reads the queue (also run on every change it publishes).
    void refresh();

    QTableWidget* table() const { return table_; }
    QLabel* countLabel() const { return count_; }
    QLabel* emptyLabel() const { return empty_; }
    WorkspaceButton* removeButton() const { return remove_; }
    WorkspaceButton* clearButton() const { return clear_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    QLabel* count_;
    WorkspaceButton* remove_;
    WorkspaceButton* clear_;
    QWidget* separator_;
    QLabel* empty_;
    QWidget* importing_;
    QTableWidget* table_;
    std::vector<std::string> rowIds_;
};

}  // namespace quorvane

#endif
