/*
 * Switches a panel window between its own frame and the available area of a screen. restoreFrame_
 * decides the direction: empty means the next toggle maximizes, filled means it restores.
 * Geometry, movability and both state fields are updated before the signal, so its receivers read
 * the finished state.
 */
#include "WorkspacePanelSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <vector>

#include "PanelGeometry.h"
#include "WindowDragArea.h"
#include "WorkspacePanelWindow.h"

namespace quorvane {

WorkspacePanelSize* WorkspacePanelSize::forWidget(const QWidget* widget) {
    if (!widget) return nullptr;
    auto* panel = qobject_cast<WorkspacePanelWindow*>(widget->window());
    return panel ? panel->panelSize() : nullptr;
}

void WorkspacePanelSize::toggle() {
    QWidget* w = window_;
    if (!w) return;
    // A window without a screen borrows its parent window's, then the primary one.
    QScreen* screen = w->screen();
    if (!screen && w->parentWidget()) screen = w->parentWidget()->window()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;

    if (!restoreFrame_) {
        restoreFrame_ = w->geometry();
        w->setGeometry(screen->availableGeometry());
        WindowDragArea::setWindowMovable(w, false);
        maximized_ = true;
        emit maximizedChanged(true);
        return;
    }
    const QRect r = *restoreFrame_;
    std::vector<PanelGeometry::Screen> screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    // The saved frame is matched against the screens present now, not those present when it was
    // saved. The index found refers to this vector.
    for (QScreen* s : all) screens.push_back({QRectF(s->geometry()), QRectF(s->availableGeometry())});
    const auto index = PanelGeometry::screenContaining(QRectF(r), screens);
    const QRectF visible = index ? screens[*index].visibleFrame : QRectF(screen->availableGeometry());
    w->setGeometry(PanelGeometry::fitInto(QRectF(r), visible).toRect());
    WindowDragArea::setWindowMovable(w, true);
    restoreFrame_.reset();
    maximized_ = false;
    emit maximizedChanged(false);
}

}  // namespace quorvane
