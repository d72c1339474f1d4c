/*
 * Paints a button in layers: circle, icon, hover tint, then focus ring. Colours are resolved
 * during the paint, so a repaint after a change of look picks up the new ones.
 */
#include "PanelWindowButtonStyle.h"

#include <QPainter>
#include <QPen>

#include "DesignIcon.h"
#include "WorkspaceTheme.h"

namespace quorvane {

AdaptiveColor PanelWindowButtonStyle::circleColor(bool pressed) {
    return pressed ? WorkspaceTheme::primaryText().withOpacity(kPressedOpacity) : WorkspaceTheme::quietFill();
}

// Moves each side inwards, because a pen is centred on its outline and would otherwise draw half
// the ring outside the frame.
QRectF PanelWindowButtonStyle::ringRect(const QRectF& frame) {
    return frame.adjusted(kRingInset, kRingInset, -kRingInset, -kRingInset);
}

void PanelWindowButtonStyle::paint(QPainter& painter, const QRectF& frame, const QString& icon, bool pressed,
                                   double hoverOpacity) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circleColor(pressed).resolve());
    painter.drawEllipse(frame);
    const QColor ink = WorkspaceTheme::primaryText().resolve();
    const QRectF iconFrame(frame.center().x() - kIconSize / 2.0, frame.center().y() - kIconSize / 2.0,
                           kIconSize, kIconSize);
    DesignIcon::paint(painter, iconFrame, icon, true, ink);
    if (hoverOpacity > 0.0) {
        QColor hover = ink;
        // Scales the ink's own alpha: 0.8 at a hover opacity of 0.5 gives 0.4. The tint lies over
        // the icon as well as the circle.
        hover.setAlphaF(static_cast<float>(hover.alphaF() * hoverOpacity));
        painter.setBrush(hover);
        painter.drawEllipse(frame);
    }
    if (focused_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, kRingWidth));
        painter.drawEllipse(ringRect(frame));
    }
    painter.restore();
}

}  // namespace quorvane
