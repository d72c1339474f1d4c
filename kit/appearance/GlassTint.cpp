/*
 * Turns changes of the tint switch and tint colour into gradual changes of one fill colour.
 * Opacity and colour have separate animations, so one can start or stop without disturbing the
 * other. Each animation step stores its value and asks the target to repaint, and current()
 * combines the two stored values. The initial state is taken straight from the settings, without
 * animation.
 */
#include "GlassTint.h"

#include <QVariantAnimation>
#include <QWidget>

#include "AccessibilityPreferences.h"
#include "GlassSettings.h"
#include "KitEasing.h"

namespace quorvane {

GlassTint::GlassTint(QWidget* target, GlassSettings& settings, double onOpacity)
    : QObject(target),
      target_(target),
      onOpacity_(onOpacity),
      colour_(GlassSettings::tintColor(settings.tintRGB())),
      opacity_(restingOpacity(settings.useCustomTint(), onOpacity)),
      colourAnimation_(new QVariantAnimation(this)),
      opacityAnimation_(new QVariantAnimation(this)) {
    for (QVariantAnimation* a : {colourAnimation_, opacityAnimation_}) {
        a->setDuration(KitEasing::milliseconds(kAnimationSeconds));
        a->setEasingCurve(KitEasing::easeInOut());
    }
    connect(colourAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        colour_ = v.value<QColor>();
        if (target_) target_->update();
    });
    connect(opacityAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        if (target_) target_->update();
    });
    // GlassSettings emits these only for a real change, so setting the same value again does not
    // restart an animation.
    connect(&settings, &GlassSettings::useCustomTintChanged, this, &GlassTint::onSwitch);
    connect(&settings, &GlassSettings::tintRGBChanged, this, &GlassTint::onColour);
}

QColor GlassTint::current() const {
    QColor c = colour_;
    // Alpha goes into a copy, so colour_ keeps the plain tint from which the next colour animation
    // starts.
    c.setAlphaF(static_cast<float>(opacity_));
    return c;
}

bool GlassTint::isAnimating() const {
    return colourAnimation_->state() == QAbstractAnimation::Running ||
           opacityAnimation_->state() == QAbstractAnimation::Running;
}

void GlassTint::onSwitch(bool on) {
    const double target = restingOpacity(on, onOpacity_);
    // Stopping keeps the opacity reached so far, which becomes the next start value. With an on
    // opacity of 0.5, switching off when the fade has reached 0.25 runs from 0.25 to 0, without a
    // jump.
    opacityAnimation_->stop();
    if (AccessibilityPreferences::shared().reduceMotion()) {
        opacity_ = target;
        if (target_) target_->update();
        return;
    }
    opacityAnimation_->setStartValue(opacity_);
    opacityAnimation_->setEndValue(target);
    opacityAnimation_->start();
}

void GlassTint::onColour(qint64 rgb) {
    const QColor target = GlassSettings::tintColor(rgb);
    // Needed under reduce motion as well: an animation still running would overwrite the colour
    // set directly below.
    colourAnimation_->stop();
    if (AccessibilityPreferences::shared().reduceMotion()) {
        colour_ = target;
        if (target_) target_->update();
        return;
    }
    colourAnimation_->setStartValue(colour_);
    colourAnimation_->setEndValue(target);
    colourAnimation_->start();
}

}  // namespace quorvane
