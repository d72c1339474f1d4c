/*
 * Paints a translucent dimming whose strength is faded by an animation. setShown() sets the
 * target, each animation step stores the strength and requests a repaint, and paintEvent() scales
 * the colour's alpha by it.
 */
#include "DimmingLayer.h"

#include <QPainter>
#include <QVariantAnimation>

#include "AccessibilityPreferences.h"
#include "KitAccessibility.h"
#include "KitEasing.h"
#include "WorkspacePanelTransition.h"
#include "WorkspaceTheme.h"

namespace quorvane {

DimmingLayer::DimmingLayer(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    KitAccessibility::setDecorative(this);
    animation_->setEasingCurve(KitEasing::easeInOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        strength_ = value.toDouble();
        update();
    });
}

const AdaptiveColor& DimmingLayer::color() {
    static const AdaptiveColor dim = WorkspaceTheme::adaptiveColor(0x000000, 0x000000, 0.18, 0.28);
    return dim;
}

bool DimmingLayer::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void DimmingLayer::setShown(bool shown) {
    // Repeating the current state neither restarts nor lengthens a fade under way.
    if (shown == shown_) return;
    shown_ = shown;
    animation_->stop();
    const double target = shown ? 1.0 : 0.0;
    const double seconds =
        WorkspacePanelTransition::duration(!shown, AccessibilityPreferences::shared().reduceMotion());
    // Starting from the present strength avoids a jump when the direction changes midway: hiding
    // at 0.4 fades from 0.4 to 0, over the full hiding time.
    animation_->setStartValue(strength_);
    animation_->setEndValue(target);
    animation_->setDuration(KitEasing::milliseconds(seconds));
    animation_->start();
}

void DimmingLayer::paintEvent(QPaintEvent*) {
    if (strength_ <= 0.0) return;
    QColor dim = color().resolve();
    // At strength 0.5 the light look's 0.18 becomes 0.09.
    dim.setAlphaF(static_cast<float>(dim.alphaF() * strength_));
    QPainter(this).fillRect(rect(), dim);
}

}  // namespace quorvane
