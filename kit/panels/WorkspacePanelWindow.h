// The frameless top-level window a floating panel is shown in.
#ifndef QV_KIT_WORKSPACEPANELWINDOW_H
#define QV_KIT_WORKSPACEPANELWINDOW_H

#include <QPoint>
#include <QWidget>
#include <functional>

namespace quorvane {

class WorkspacePanelSize;

// A tool window without frame or background of its own (its content draws the
// rounded surface), transient for the window it is made for, with a shadow where
// the window system draws one; clear around the surface with or without a
// compositing manager (WindowShape). It can take the keyboard. Its key rule
// (PanelInputRules::keyOutcome) runs before any of its widgets sees a key; once it
// is dismissing it takes no input at all. When movable by its background, a press
// that no widget takes drags it.
class WorkspacePanelWindow : public QWidget {
    Q_OBJECT
  public:
    explicit WorkspacePanelWindow(QWidget* parentWindow);
    ~WorkspacePanelWindow() override;

    bool closesOnReturn() const { return closesOnReturn_; }
    void setClosesOnReturn(bool on) { closesOnReturn_ = on; }
    bool isDismissing() const { return dismissing_; }
    // From the start of the fade-out: input is dropped, pointer input passes by.
    void beginDismissing();
    void setRequestDismissal(std::function<void()> action) { requestDismissal_ = std::move(action); }
    void setMovableByBackground(bool on) { movableByBackground_ = on; }
    bool isMovableByBackground() const { return movableByBackground_; }
    WorkspacePanelSize* panelSize() const { return size_; }
    void setPanelSize(WorkspacePanelSize* size) { size_ = size; }

    // Whether an object (a widget or the native window) belongs to this panel.
    bool owns(const QObject* object) const;

  signals:
    // The window is closing by some way other than its presenter's tear-down.
    void closing();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool closesOnReturn_ = false;
    bool dismissing_ = false;
    bool movableByBackground_ = true;
    std::function<void()> requestDismissal_;
    WorkspacePanelSize* size_ = nullptr;
    bool dragging_ = false;
    QPoint grabOffset_;
};

}  // namespace quorvane

#endif
