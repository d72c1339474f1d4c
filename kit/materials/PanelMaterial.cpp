/*
 * Picks a panel's fill and border from the reduce-transparency flag, then paints the fill first
 * and the border over it.
 */
#include "PanelMaterial.h"

#include <QPainter>

#include "KitPainting.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

AdaptiveColor PanelMaterial::fillColor(const AdaptiveColor& fill, bool reduceTransparency) {
    return reduceTransparency ? WorkspaceTheme::solidSurface() : fill;
}

AdaptiveColor PanelMaterial::borderColor(bool reduceTransparency) {
    return reduceTransparency ? WorkspaceTheme::adaptiveGray(0.75, 0.46) : WorkspaceTheme::hairline();
}

void PanelMaterial::paint(QPainter& painter, const QRectF& bounds, const AdaptiveColor& fill,
                          bool reduceTransparency) {
    // Saved and restored so that the antialiasing hint does not leak into the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(WorkspaceShape::panel().path(bounds), fillColor(fill, reduceTransparency).resolve());
    // A 1-point line centred 0.5 inside the edge covers 0 to 1 point inward, so none of it falls
    // outside bounds.
    KitPainting::strokeInside(painter, WorkspaceShape::panel().insetPath(bounds, 0.5),
                              borderColor(reduceTransparency).resolve());
    painter.restore();
}

}  // namespace quorvane
