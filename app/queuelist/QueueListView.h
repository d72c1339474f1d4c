// The queue list panel: the header ("图片队列", the count, "移除", "清空"), the
// summary line of a PDF merged from several images, the column header and one
// row per queued image in the kit's fading scroll view, the empty text and the
// importing indicator. Rows are stable widgets kept by image: a change of the
// queue updates the rows it touches, never rebuilds the list.
//
// The rows' gestures: a click selects through the queue (Shift and Ctrl as the
// queue defines); a drag of 5 points or more (with two images or more, while the
// queue is idle) moves the selection, or the dragged row alone when it is not
// selected, to the slot under the pointer, with the insertion marker shown
// meanwhile; a right click on a row whose result carries diagnostic numbers offers
// "复制诊断编号" and "在文件管理器中查看原图".
#ifndef QUORVANE_QUEUE_LIST_VIEW_H
#define QUORVANE_QUEUE_LIST_VIEW_H

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace quorvane {

class FadingScrollView;
class FileManager;
class QueueRowView;
class ShrinkingLabel;
class VantoQueue;
class WorkspaceButton;
class WorkspaceState;

class QueueListView : public QWidget {
    Q_OBJECT
  public:
    // `fileManager` shows an original in the file manager; null: that item does
    // nothing.
    QueueListView(VantoQueue& queue, WorkspaceState& state, FileManager* fileManager = nullptr,
                  QWidget* parent = nullptr);

    // Re-reads the queue (also run on every change it publishes).
    void refresh();

    QLabel* countLabel() const { return count_; }
    QLabel* emptyLabel() const { return empty_; }
    WorkspaceButton* removeButton() const { return remove_; }
    WorkspaceButton* clearButton() const { return clear_; }
    QWidget* summaryLine() const { return summary_; }
    FadingScrollView* scrollView() const { return scroll_; }
    QWidget* importingIndicator() const { return importing_; }
    // The column titles: "图像", "原图", then one per effective format.
    QStringList columnTitles() const;
    // The rows in queue order.
    const std::vector<QueueRowView*>& rows() const { return rows_; }
    // The width rows are measured against for dropping.
    double listWidth() const;
    // The context menu shown last (while it is open), for tests.
    QMenu* contextMenu() const;

    // The row gestures, as the rows call them (also for tests).
    void dragMoved(const std::string& id, QPointF location);
    void dragEnded(const std::string& id, QPointF location);
    // The context menu of a row; none when its result has no diagnostic number.
    QMenu* makeContextMenu(const std::string& id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeImporting();
    void showMarker();
    std::vector<std::string> order() const;

    VantoQueue& queue_;
    WorkspaceState& state_;
    FileManager* fileManager_;
    QLabel* count_;
    WorkspaceButton* remove_;
    WorkspaceButton* clear_;
    QLabel* empty_;
    QWidget* importing_;
    QWidget* summary_;
    ShrinkingLabel* summaryTitle_;
    ShrinkingLabel* summaryDetail_;
    QWidget* columns_;
    QHBoxLayout* columnsLayout_;
    std::vector<QLabel*> formatTitles_;
    FadingScrollView* scroll_;
    QVBoxLayout* rowsLayout_;
    std::vector<QueueRowView*> rows_;
    QPointer<QMenu> menu_;
};

}  // namespace quorvane

#endif
