/*
 * Paints a panel's background in three layers: solid surface, optional tint, border. The tint
 * comes from a GlassTint object bound to the given settings, while the border colour is chosen at
 * each paint from the reduce-transparency preference.
 */
#include "FloatingPanelMaterial.h"

#include <QPainter>

#include "AccessibilityPreferences.h"
#include "GlassSettings.h"
#include "GlassTint.h"
#include "KitPainting.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

FloatingPanelMaterial::FloatingPanelMaterial(QWidget* parent)
    : FloatingPanelMaterial(GlassSettings::shared(), parent) {}

FloatingPanelMaterial::FloatingPanelMaterial(GlassSettings& settings, QWidget* parent)
    : QWidget(parent), tint_(new GlassTint(this, settings, kTintOpacity)) {
    // The border depends on a preference that is read only while painting, so a change needs a
    // repaint to show.
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            qOverload<>(&QWidget::update));
}

AdaptiveColor FloatingPanelMaterial::borderColor(bool reduceTransparency) {
    return reduceTransparency ? WorkspaceTheme::adaptiveGray(0.75, 0.46) : WorkspaceTheme::hairline();
}

void FloatingPanelMaterial::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath shape = WorkspaceShape::panel().path(bounds);
    painter.fillPath(shape, WorkspaceTheme::solidSurface().resolve());
    const QColor tint = tint_->current();
    if (tint.alpha() > 0) painter.fillPath(shape, tint);
    // The border comes last so that the tint does not cover it. Insetting the path by 0.5 puts the
    // middle of a 1-point line half a point inside, so its outer side meets the panel's edge.
    KitPainting::strokeInside(painter, WorkspaceShape::panel().insetPath(bounds, 0.5),
                              borderColor(AccessibilityPreferences::shared().reduceTransparency()).resolve());
}

}  // namespace quorvane
