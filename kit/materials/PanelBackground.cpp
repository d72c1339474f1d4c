/*
 * Keeps its own copy of a fill and hands it to PanelMaterial at each paint, with the
 * reduce-transparency preference as it stands then. Both a new fill and a changed preference
 * therefore need nothing more than a repaint.
 */
#include "PanelBackground.h"

#include <QPainter>

#include "AccessibilityPreferences.h"
#include "PanelMaterial.h"
#include "WorkspaceTheme.h"

namespace quorvane {

PanelBackground::PanelBackground(QWidget* parent) : PanelBackground(WorkspaceTheme::panelFill(), parent) {}

PanelBackground::PanelBackground(const AdaptiveColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            qOverload<>(&QWidget::update));
}

void PanelBackground::setFill(const AdaptiveColor& fill) {
    fill_ = fill;
    update();
}

void PanelBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelMaterial::paint(painter, QRectF(rect()), fill_,
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
