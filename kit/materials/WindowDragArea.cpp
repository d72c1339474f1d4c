/*
 * Turns mouse presses into window moves or a double-click action. Both press handlers go through
 * press(), which gathers the window's state and lets pressOutcome decide. A drag goes to the
 * window system if it accepts; otherwise dragging_ and grabOffset_ carry it through the move
 * events until release.
 */
#include "WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace quorvane {
namespace {
constexpr const char* kMovableProperty = "qvWindowMovable";
}

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

WindowDragArea::PressOutcome WindowDragArea::pressOutcome(bool inWindow, bool fullScreen, int clickCount,
                                                          bool hasDoubleClickAction, bool movable) {
    if (!inWindow || fullScreen) return PressOutcome::Ignore;
    if (clickCount == 2 && hasDoubleClickAction) return PressOutcome::DoubleClickAction;
    return movable ? PressOutcome::Drag : PressOutcome::Ignore;
}

bool WindowDragArea::isWindowMovable(const QWidget* window) {
    if (!window) return false;
    const QVariant value = window->property(kMovableProperty);
    // A window that was never marked yields an invalid QVariant, which counts as movable.
    return !value.isValid() || value.toBool();
}

void WindowDragArea::setWindowMovable(QWidget* window, bool movable) {
    if (window) window->setProperty(kMovableProperty, movable);
}

void WindowDragArea::press(QMouseEvent* event, int clickCount) {
    event->accept();  // never passed on
    if (event->button() != Qt::LeftButton) return;
    QWidget* win = window();
    // An area without a parent is its own window(); it counts as outside a window and does not
    // drag itself.
    const bool inWindow = win && win->isWindow() && win != this;
    const PressOutcome outcome = pressOutcome(inWindow, inWindow && win->isFullScreen(), clickCount,
                                              hasDoubleClickAction(), inWindow && isWindowMovable(win));
    switch (outcome) {
        case PressOutcome::Ignore:
            return;
        case PressOutcome::DoubleClickAction: {
            // Running a copy keeps the callable alive even if the action calls setOnDoubleClick or
            // deletes this object; no member is touched afterwards.
            const auto action = onDoubleClick_;  // the action may replace or remove this area
            action();
            return;
        }
        case PressOutcome::Drag:
            // The window system moves the window where it can; otherwise the area moves
            // it itself until the button is released.
            if (win->windowHandle() && win->windowHandle()->startSystemMove()) return;
            // Reached only when no system move started; after one, dragging_ stays false and
            // mouseMoveEvent does nothing.
            dragging_ = true;
            // Grabbing at (500, 300) with the frame at (420, 280) stores (80, 20); a cursor at
            // (510, 305) then moves the frame to (430, 285).
            grabOffset_ = event->globalPosition().toPoint() - win->frameGeometry().topLeft();
            return;
    }
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    press(event, 1);
}
void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    press(event, 2);
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    QWidget* win = window();
    // Movability is checked again on each move, so marking the window immovable ends a running
    // drag.
    if (!win || !isWindowMovable(win)) {
        dragging_ = false;
        return;
    }
    win->move(event->globalPosition().toPoint() - grabOffset_);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    dragging_ = false;
}

}  // namespace quorvane
