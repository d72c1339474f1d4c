// An invisible area that moves its window and reports double clicks.
#ifndef QV_KIT_WINDOWDRAGAREA_H
#define QV_KIT_WINDOWDRAGAREA_H

#include <QPoint>
#include <QWidget>
#include <functional>

namespace quorvane {

// Placed behind the parts by which the user grabs a window without a title bar.
// It draws nothing. A press (the rule in pressOutcome) runs the double-click
// action or drags a movable window; no press is passed on to another widget.
class WindowDragArea : public QWidget {
    Q_OBJECT
  public:
    enum class PressOutcome { Ignore, DoubleClickAction, Drag };

    explicit WindowDragArea(QWidget* parent = nullptr);

    // Replaces the double-click action (none: double clicks drag like any press).
    void setOnDoubleClick(std::function<void()> action) { onDoubleClick_ = std::move(action); }
    bool hasDoubleClickAction() const { return static_cast<bool>(onDoubleClick_); }

    // The press rule: ignored outside a window and in full screen; a click count of
    // exactly 2 with an action runs the action; otherwise a movable window is
    // dragged and an immovable one is left alone.
    static PressOutcome pressOutcome(bool inWindow, bool fullScreen, int clickCount,
                                     bool hasDoubleClickAction, bool movable);

    // Whether a window may be moved by its drag areas (a maximized panel may not).
    // Windows are movable unless marked otherwise.
    static bool isWindowMovable(const QWidget* window);
    static void setWindowMovable(QWidget* window, bool movable);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void press(QMouseEvent* event, int clickCount);

    std::function<void()> onDoubleClick_;
    bool dragging_ = false;
    QPoint grabOffset_;
};

}  // namespace quorvane

#endif
