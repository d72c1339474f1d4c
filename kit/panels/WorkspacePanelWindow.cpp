/*
 * Runs the input side of a floating panel: key rule, dismissal and dragging by the background. An
 * application-wide event filter sees input before the target widget does, keeps to objects this
 * window owns and lets PanelInputRules decide whether to drop it, pass it on or ask for dismissal.
 * The window does not close itself on such a key; it calls the action set through
 * setRequestDismissal. Dragging is left to the window system where that works, and otherwise done
 * here with dragging_ and grabOffset_.
 */
#include "WorkspacePanelWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWindow>

#include "KitAccessibility.h"
#include "KitPalette.h"
#include "PanelInputRules.h"
#include "WindowDragArea.h"
#include "WindowShape.h"
#include "WorkspaceShape.h"

namespace quorvane {
namespace {

// The kinds of event that are put to the input rule. Others, such as paint and resize, pass even
// while dismissing, so the window can still draw.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

}  // namespace

WorkspacePanelWindow::WorkspacePanelWindow(QWidget* parentWindow)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint) {
    // Clear around the rounded surface: translucent where windows are composited,
    // else cut to the surface.
    WindowShape::prepare(this);
    // Closing hides the window but keeps the object, which lives until its parent or holder
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    KitPalette::follow(this);
    KitAccessibility::setRole(this, QAccessible::Dialog);
    // Installed on the application rather than on each child, so widgets added later are covered
    // too. The price is that eventFilter runs for every event delivered in the main thread.
    qApp->installEventFilter(this);
}

WorkspacePanelWindow::~WorkspacePanelWindow() {
    // qApp is null once the application object is gone, and this window may be destroyed after it.
    if (qApp) qApp->removeEventFilter(this);
}

// A menu or dialog opened from the panel is a window of its own, so it does not count. Before the
// native window exists, windowHandle() is null and no QWindow matches.
bool WorkspacePanelWindow::owns(const QObject* object) const {
    if (!object) return false;
    if (const auto* widget = qobject_cast<const QWidget*>(object)) return widget->window() == this;
    if (const auto* window = qobject_cast<const QWindow*>(object)) return window == windowHandle();
    return false;
}

// One-way: nothing sets dismissing_ back to false. Ending the drag here stops the window from
// following a pointer that is still held down.
void WorkspacePanelWindow::beginDismissing() {
    dismissing_ = true;
    dragging_ = false;
    // Clicks pass through to whatever lies below, where the window system allows.
    if (QWindow* handle = windowHandle()) handle->setFlag(Qt::WindowTransparentForInput, true);
}

bool WorkspacePanelWindow::eventFilter(QObject* watched, QEvent* event) {
    // The cheap type test comes first and rejects most traffic before ownership is looked up.
    if (!isInputEvent(event->type()) || !owns(watched)) return QWidget::eventFilter(watched, event);
    // A key reaches the native window first and its focus widget after; a key the
    // rule consumes at the first stop never reaches the second.
    const bool isKey = event->type() == QEvent::KeyPress;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    if (isKey) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        key = keyEvent->key();
        modifiers = keyEvent->modifiers();
    }
    // Only a key press hands over a key code; releases, shortcut overrides and pointer events go
    // in with isKey false and key 0.
    switch (PanelInputRules::keyOutcome(dismissing_, isKey, key, modifiers, closesOnReturn_)) {
        case PanelInputRules::KeyOutcome::Drop:
            return true;
        case PanelInputRules::KeyOutcome::Normal:
            return QWidget::eventFilter(watched, event);
        case PanelInputRules::KeyOutcome::Dismiss:
            if (requestDismissal_) {
                // Runs a local copy, because the action may replace the stored function or destroy
                // this window. Nothing after the call touches a member.
                const auto action = requestDismissal_;
                action();
            }
            return true;
    }
    return false;
}

void WorkspacePanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The outline depends on the size, so it is computed again for each new one.
    WindowShape::fit(this, WorkspaceShape::panel().path(QRectF(rect())));
}

void WorkspacePanelWindow::closeEvent(QCloseEvent* event) {
    // Sent before the base class accepts the event, while this close has not yet hidden the
    // window.
    emit closing();
    QWidget::closeEvent(event);
}

void WorkspacePanelWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !movableByBackground_ ||
        !WindowDragArea::isWindowMovable(this)) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Once the system move has started, the window system follows the pointer and dragging_ stays
    // false.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    // The distance from the frame's corner to the pointer: a press at (540, 320) on a frame at
    // (500, 300) gives (40, 20), and moving to (600, 400) later puts the frame at (560, 380).
    grabOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void WorkspacePanelWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Also ends a drag whose release never arrived, or whose window became immovable midway.
    if (!(event->buttons() & Qt::LeftButton) || !WindowDragArea::isWindowMovable(this)) {
        dragging_ = false;
        return;
    }
    move(event->globalPosition().toPoint() - grabOffset_);
}

void WorkspacePanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace quorvane
