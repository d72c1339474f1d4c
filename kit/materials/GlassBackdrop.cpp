/*
 * Fills the whole widget with an opaque material, a translucent wash and, when it shows, a tint,
 * in that order. Transparency, the reduce-transparency preference and the tint are read afresh at
 * each paint, so a settings or preference signal only has to schedule a repaint.
 */
#include "GlassBackdrop.h"

#include <QPainter>

#include "AccessibilityPreferences.h"
#include "GlassSettings.h"
#include "GlassTint.h"
#include "GlassTransparency.h"
#include "KitAccessibility.h"
#include "WorkspaceTheme.h"

namespace quorvane {

GlassBackdrop::GlassBackdrop(QWidget* parent) : GlassBackdrop(GlassSettings::shared(), parent) {}

GlassBackdrop::GlassBackdrop(GlassSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings), tint_(new GlassTint(this, settings, kTintOpacity)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    KitAccessibility::setDecorative(this);
    connect(&settings, &GlassSettings::transparencyChanged, this, qOverload<>(&QWidget::update));
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            qOverload<>(&QWidget::update));
}

const AdaptiveColor& GlassBackdrop::materialColor() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const AdaptiveColor material = WorkspaceTheme::adaptiveColor(0xE3E7EC, 0x232529);
    return material;
}

AdaptiveColor GlassBackdrop::washColor(double transparencyPercent, bool reduceTransparency) {
    // This wash is opaque and hides the material, so the percentage is not even looked up.
    if (reduceTransparency) return WorkspaceTheme::adaptiveColor(0xE8EBEF, 0x191B20);
    const GlassTransparency::Opacities o = GlassTransparency::opacities(transparencyPercent);
    return WorkspaceTheme::adaptiveColor(0xF7F9FD, 0x101114, o.light, o.dark);
}

void GlassBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool reduce = AccessibilityPreferences::shared().reduceTransparency();
    painter.fillRect(rect(), materialColor().resolve());
    painter.fillRect(rect(), washColor(settings_.transparency(), reduce).resolve());
    // Reduce transparency does not gate the tint here; only an alpha of 0 skips the fill.
    const QColor tint = tint_->current();
    if (tint.alpha() > 0) painter.fillRect(rect(), tint);
}

}  // namespace quorvane
