// The drop zone over the queue list: the upload tile, "拖入图像文件或文件夹" (or
// "松开以导入图像文件" while a file drag hovers the window), the subtitle, the add
// menu and the supported-formats help. It is no drop target itself: the window's
// drop sets the highlight through the window state.
#ifndef QUORVANE_DROP_ZONE_H
#define QUORVANE_DROP_ZONE_H

#include <QWidget>

class QLabel;

namespace quorvane {

class ShrinkingLabel;
class VantoQueue;
class WorkspaceHelpButton;
class WorkspaceMenu;
class WorkspaceState;

// 174 points high, three items 8 apart centred in it. Drawn on the panel shape
// with a dashed outline inside its edge (4 on, 3 off, butt caps), by the table:
//   drop targeted   reduce transparency   fill             outline
//   no              off                   well fill        1.5, drop-zone border
//   yes             off                   highlight fill   1.9, secondary text
//   no / yes        on                    solid surface    1.5 / 1.9, secondary text
// The add menu is disabled while the queue works.
class DropZone : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* title = "拖入图像文件或文件夹";
    static constexpr const char* targetedTitle = "松开以导入图像文件";

    DropZone(VantoQueue& queue, WorkspaceState& state, QWidget* parent = nullptr);

    void refresh();

    ShrinkingLabel* titleLabel() const { return title_; }
    WorkspaceMenu* addMenu() const { return addMenu_; }
    WorkspaceHelpButton* helpButton() const { return help_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    WorkspaceState& state_;
    ShrinkingLabel* title_;
    WorkspaceMenu* addMenu_;
    WorkspaceHelpButton* help_;
};

}  // namespace quorvane

#endif
