/*
 * Paints a fixed-size rounded tile with an icon in its middle, marked as decoration for
 * accessibility. Colours are resolved at each paint, so a repaint is enough to pick up a new
 * appearance.
 */
#include "PreviewEmptyTile.h"

#include <QPainter>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

PreviewEmptyTile::PreviewEmptyTile(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
    KitAccessibility::setDecorative(this);
}

void PreviewEmptyTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(WorkspaceShape::control().path(bounds), WorkspaceTheme::quietFill().resolve());
    // In floating point the centre of the 40-point square is exactly 20, so the icon spans 10 to
    // 30 on both axes.
    const QRectF icon(bounds.center().x() - kIconSize / 2, bounds.center().y() - kIconSize / 2, kIconSize,
                      kIconSize);
    DesignIcon::paint(painter, icon, QStringLiteral("photo"), true, WorkspaceTheme::primaryText().resolve());
}

}  // namespace quorvane
