// One row of the queue list: the thumbnail, the name and its note, the original
// size, one status cell per output format.
#ifndef QUORVANE_QUEUE_ROW_VIEW_H
#define QUORVANE_QUEUE_ROW_VIEW_H

#include <QWidget>
#include <functional>
#include <vector>

#include "WorkspaceModel.h"

class QHBoxLayout;
class QLabel;

namespace quorvane {

class ElidedLabel;
class VantoImage;
class WorkspaceHover;

// 44 points high, items 8 apart, inset 10 left and right, on the control shape
// filled with the highlight while selected. The name (13 points, semibold when
// selected, else medium, cut in the middle) over the note (11 points, warning
// colour when the result is unsupported, else secondary); the size (12 points,
// secondary) in a 60-point column; each cell in a 68-point column, right-aligned:
// a spinner, "—", the output size over its percent (only the percent in the
// warning colour when the size target was missed), "失败" in the warning colour,
// or the pages of a document. A press selects it through `onPress` with the
// modifier keys held. Accessibility sees a selectable list item named after the
// file, with its texts as children.
class QueueRowView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 44;
    static constexpr int kOriginalColumnWidth = 60;
    static constexpr int kResultColumnWidth = 68;
    static constexpr int kInset = 10;
    static constexpr int kSpacing = 8;
    static constexpr int kThumbnailWidth = 28;
    static constexpr int kThumbnailHeight = 34;
    static constexpr int kThumbnailPixelLimit = 100;

    explicit QueueRowView(QWidget* parent = nullptr);

    // Shows a row; only what changed is redrawn.
    void setRow(const QueueRow& row);
    const QueueRow& row() const { return row_; }

    std::function<void(const std::string& id, Qt::KeyboardModifiers modifiers)> onPress;

    ElidedLabel* nameLabel() const { return name_; }
    VantoImage* thumbnail() const { return thumbnail_; }
    ElidedLabel* noteLabel() const { return note_; }
    QLabel* sizeLabel() const { return size_; }
    // The cell of the i-th effective format.
    QWidget* cell(size_t index) const { return index < cells_.size() ? cells_[index] : nullptr; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QWidget* makeCell(const QueueCell& cell) const;
    void restyle();

    QueueRow row_;
    bool hasRow_ = false;
    VantoImage* thumbnail_;
    ElidedLabel* name_;
    ElidedLabel* note_;
    QLabel* size_;
    QHBoxLayout* layout_;
    std::vector<QWidget*> cells_;
    std::vector<QueueCell> shownCells_;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
