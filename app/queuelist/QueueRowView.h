// One row of the queue list: the thumbnail, the name and its note, the original
// size and one status cell per output format; the click, drag and context-menu
// gestures of a row.
#ifndef QUORVANE_QUEUE_ROW_VIEW_H
#define QUORVANE_QUEUE_ROW_VIEW_H

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "QueueRowModel.h"
#include "WorkspaceLayout.h"

class QHBoxLayout;
class QLabel;

namespace quorvane {

class ElidedLabel;
class VantoImage;
class WorkspaceHover;

// Exactly 44 points high, items 8 apart, inset 10 left and right, on the control
// shape filled with the highlight while selected, with the hover highlight (0.04
// when selected, else 0.07). The thumbnail (28 × 34) and the name (13 points,
// semibold when selected, else medium, cut in the middle) over the note (11
// points, warning colour when the result is unsupported, else secondary); the size
// (12 points, secondary) in a 60-point column; each cell in a 68-point column,
// right-aligned: a spinner, "—", the output size over its percent (only the
// percent in the warning colour when the size target was missed), "失败" in the
// warning colour, or the pages of a document.
//
// Gestures: a press and release without moving 5 points is a click (`onClick`,
// with the modifier keys held at the release); moving 5 points or more while
// `canDrag` says so makes the press a drag: `onDragMove` on every move and
// `onDragEnd` at the release, with the pointer in the row's own coordinates (the
// row keeps the pointer while it moves elsewhere). A right click asks for the
// context menu (`onContextMenu`, at the pointer on screen). The insertion marker
// (setMarker) is a 2-point capsule along the top edge, or the bottom edge after
// the row. Accessibility sees a selectable list item named after the file.
class QueueRowView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 44;
    static constexpr int kOriginalColumnWidth = WorkspaceLayout::originalColumnWidth;
    static constexpr int kResultColumnWidth = WorkspaceLayout::resultColumnWidth;
    static constexpr int kInset = 10;
    static constexpr int kSpacing = 8;
    // The thumbnail's frame and the pixel limit its picture is loaded at.
    static constexpr int kThumbnailWidth = 28;
    static constexpr int kThumbnailHeight = 34;
    static constexpr int kThumbnailPixelLimit = 100;

    explicit QueueRowView(QWidget* parent = nullptr);

    // Shows a row; only what changed is redrawn.
    void setRow(const QueueRow& row);
    const QueueRow& row() const { return row_; }

    // The insertion marker: none, or along the bottom edge (after) or the top.
    void setMarker(std::optional<bool> after);
    std::optional<bool> marker() const { return marker_; }
    bool isDragging() const { return dragging_; }

    std::function<void(const std::string& id, Qt::KeyboardModifiers modifiers)> onClick;
    std::function<bool()> canDrag;
    std::function<void(const std::string& id, QPointF location)> onDragMove;
    std::function<void(const std::string& id, QPointF location)> onDragEnd;
    std::function<void(const std::string& id, QPoint globalPosition)> onContextMenu;

    VantoImage* thumbnail() const { return thumbnail_; }
    ElidedLabel* nameLabel() const { return name_; }
    ElidedLabel* noteLabel() const { return note_; }
    QWidget* titleBlock() const { return title_; }
    QLabel* sizeLabel() const { return size_; }
    // The cell of the i-th effective format.
    QWidget* cell(size_t index) const { return index < cells_.size() ? cells_[index] : nullptr; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QWidget* makeCell(const QueueCell& cell) const;
    void restyle();

    QueueRow row_;
    bool hasRow_ = false;
    VantoImage* thumbnail_;
    QWidget* title_;
    ElidedLabel* name_;
    ElidedLabel* note_;
    QLabel* size_;
    QHBoxLayout* layout_;
    std::vector<QWidget*> cells_;
    std::vector<QueueCell> shownCells_;
    WorkspaceHover* hover_;
    std::optional<bool> marker_;
    // The press being followed: where it started, and whether it became a drag.
    std::optional<QPointF> pressedAt_;
    bool dragging_ = false;
};

}  // namespace quorvane

#endif
