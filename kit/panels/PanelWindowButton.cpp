/*
 * Leaves the click handling to QAbstractButton and the drawing to a style object built for each
 * paint, fed with the current pressed, hover and focus state.
 */
#include "PanelWindowButton.h"

#include <QPainter>

#include "PanelWindowButtonStyle.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"

namespace quorvane {

PanelWindowButton::PanelWindowButton(const QString& icon, const QString& label, const QString& help,
                                     QWidget* parent)
    : QAbstractButton(parent), hover_(new WorkspaceHover(this)) {
    setIcon(icon, label, help);
    setFocusPolicy(Qt::StrongFocus);
    // The size does not depend on the icon, so setIcon() needs only a repaint and no new layout.
    setFixedSize(sizeHint());
}

void PanelWindowButton::setIcon(const QString& icon, const QString& label, const QString& help) {
    icon_ = icon;
    setAccessibleName(label);
    setToolTip(help);
    update();
}

QSize PanelWindowButton::sizeHint() const {
    const int side = static_cast<int>(PanelWindowButtonStyle::kSide);
    return {side, side};
}

void PanelWindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The ring while the button has the focus and the user navigates by keyboard.
    PanelWindowButtonStyle(WorkspaceFocusRing::shows(this))
        .paint(painter, QRectF(rect()), icon_, isDown(), hover_->opacity());
}

// Tests the square and not the circle drawn in it, so a click in a corner, such as (0, 0), counts.
bool PanelWindowButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

}  // namespace quorvane
