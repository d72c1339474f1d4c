// The title row of a floating panel.
#ifndef QV_KIT_WORKSPACEPANELHEADER_H
#define QV_KIT_WORKSPACEPANELHEADER_H

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace quorvane {

class PanelWindowButton;
class WindowDragArea;
class WorkspacePanelSize;

// Left to right, 12 points apart: the bold title (the given size, or the second
// title style) over a drag area that fills the title's frame (at least 32 high,
// all the width left); then, 8 apart, the maximize/restore button (with
// showsMaximize) and the close button ("关闭（Esc）"). With showsMaximize a double
// click on the title area toggles the panel's size as the button does; the header
// then finds the WorkspacePanelSize of the panel it is shown in.
class WorkspacePanelHeader : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kExpandIcon = "expand";
    static constexpr const char* kRestoreIcon = "restore";

    WorkspacePanelHeader(const QString& title, bool showsMaximize, std::optional<double> titleSize,
                         std::function<void()> close, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    WindowDragArea* dragArea() const { return dragArea_; }
    PanelWindowButton* maximizeButton() const { return maximize_; }  // none without showsMaximize
    PanelWindowButton* closeButton() const { return close_; }
    bool showsMaximize() const { return maximize_ != nullptr; }

    // Icon, label and help of the maximize button for a state.
    struct MaximizeLook {
        const char* icon;
        const char* label;
    };
    static MaximizeLook maximizeLook(bool maximized);

  protected:
    bool event(QEvent* event) override;

  private:
    void toggleSize();
    void attachSize();
    void refreshMaximizeButton();

    QLabel* title_;
    WindowDragArea* dragArea_;
    PanelWindowButton* maximize_ = nullptr;
    PanelWindowButton* close_;
    QPointer<WorkspacePanelSize> size_;
};

}  // namespace quorvane

#endif
