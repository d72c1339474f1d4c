/*
 * Paints a dark sheet over its parent whose strength follows visibility_. setShown records the
 * wanted state and starts the fade; each animation step stores the new visibility, shows or hides
 * the widget and asks for a repaint.
 */
#include "DimmingLayer.h"

#include <QPainter>
#include <QVariantAnimation>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "KitAccessibility.h"
#include "KitEasing.h"
#include "WorkspacePanelTransition.h"
#include "WorkspaceTheme.h"

namespace quorvane {

DimmingLayer::DimmingLayer(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::setDecorative(this);
    animation_->setEasingCurve(KitEasing::easeInOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        visibility_ = value.toDouble();
        setVisible(visibility_ > 0);
        update();
    });
    // The colour is resolved at each paint, so a change of look needs only a repaint.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
    hide();
}

void DimmingLayer::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    animation_->stop();
    const double seconds =
        WorkspacePanelTransition::duration(!shown, AccessibilityPreferences::shared().reduceMotion());
    // Starts from the present visibility, so a fade reversed at 0.4 runs from 0.4 down to 0
    // without a jump.
    animation_->setStartValue(visibility_);
    animation_->setEndValue(shown ? 1.0 : 0.0);
    animation_->setDuration(KitEasing::milliseconds(seconds));
    if (shown) {
        show();
        raise();
    }
    animation_->start();
}

void DimmingLayer::paintEvent(QPaintEvent*) {
    const QColor dim =
        WorkspaceTheme::adaptiveColor(0x000000, 0x000000, kLightOpacity, kDarkOpacity).resolve();
    QPainter painter(this);
    // This multiplies with the colour's own opacity: halfway through a fade in the light look, 0.5
    // x 0.18 gives 0.09.
    painter.setOpacity(visibility_);
    painter.fillRect(rect(), dim);
}

}  // namespace quorvane
