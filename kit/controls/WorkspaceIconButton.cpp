/*
 * Paints a square button whose face comes from the shared button style with an empty label, then
 * lays an icon tinted with the kind's foreground over its centre. The base class supplies the
 * capsule, kind, style and hover state; the code here adds the square size and the icon step.
 */
#include "WorkspaceIconButton.h"

#include <QPainter>

#include <cmath>

#include "DesignIcon.h"
#include "WorkspaceHover.h"

namespace quorvane {

WorkspaceIconButton::WorkspaceIconButton(const QString& icon, double iconSize, const QString& accessibleName,
                                         WorkspaceButtonStyle::Kind kind, QWidget* parent)
    : WorkspaceButton(QString(), kind, parent), icon_(icon), iconSize_(iconSize) {
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
}

QSize WorkspaceIconButton::sizeHint() const {
    const int side = static_cast<int>(std::ceil(WorkspaceButtonStyle::controlHeight));
    return QSize(side, side);
}

void WorkspaceIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF capsule = capsuleRect();
    buttonStyle().paint(painter, capsule, QString(), isEnabled(), isDown(), hover()->opacity());
    const QColor ink = WorkspaceButtonStyle::colors(kind(), isEnabled()).foreground.resolve();
    const QRectF frame(capsule.center().x() - iconSize_ / 2, capsule.center().y() - iconSize_ / 2, iconSize_,
                       iconSize_);
    // The face received isDown() on its own, so this opacity is set after it and reaches only the
    // icon.
    if (isDown()) painter.setOpacity(WorkspaceButtonStyle::kPressedOpacity);
    DesignIcon::paint(painter, frame, icon_, true, ink);
}

}  // namespace quorvane
