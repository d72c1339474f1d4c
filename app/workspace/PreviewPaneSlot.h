// The preview column's upper panel, holding the place of the preview pane: its
// header ("图像预览" and its subtitle) and, without a focused image, the empty
// state ("导入图片后显示预览"); with one, the image's placeholder thumbnail and
// name as a button ("放大图像预览") that opens the comparison preview with the
// format the window state names. On the panel background with its default fill.
#ifndef QUORVANE_PREVIEW_PANE_SLOT_H
#define QUORVANE_PREVIEW_PANE_SLOT_H

#include <QWidget>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace quorvane {

class VantoQueue;
class WorkspaceState;

class PreviewPaneSlot : public QWidget {
    Q_OBJECT
  public:
    PreviewPaneSlot(VantoQueue& queue, WorkspaceState& state, QWidget* parent = nullptr);

    void refresh();
    QAbstractButton* thumbnailButton() const { return thumbnail_; }
    QLabel* emptyLabel() const { return empty_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    WorkspaceState& state_;
    QStackedLayout* body_;
    QWidget* emptyState_;
    QLabel* empty_;
    QAbstractButton* thumbnail_;
};

}  // namespace quorvane

#endif
