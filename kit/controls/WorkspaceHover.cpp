/*
 * Turns pointer and enabled events of one widget into an animated opacity. The event filter
 * records hovering, retarget compares the wanted visibility with the last one and starts a fade,
 * and each animation step stores opacity_ and repaints the target. The target must then call
 * paint, or read opacity(), in its own paint event. The flags hovering_ and wasShown_ differ while
 * a disabled widget is under the pointer.
 */
#include "WorkspaceHover.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include "AccessibilityPreferences.h"
#include "KitEasing.h"
#include "WorkspaceTheme.h"

namespace quorvane {

WorkspaceHover::WorkspaceHover(QWidget* target) : WorkspaceHover(target, WorkspaceTheme::primaryText()) {}

WorkspaceHover::WorkspaceHover(QWidget* target, const AdaptiveColor& ink, double strength)
    : QObject(target),
      target_(target),
      ink_(ink),
      strength_(strength),
      animation_(new QVariantAnimation(this)) {
    animation_->setEasingCurve(KitEasing::easeOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        if (target_) target_->update();
    });
    if (target) target->installEventFilter(this);
}

double WorkspaceHover::fadeSeconds(bool showing, bool reduceMotion) {
    if (reduceMotion) return 0.0;
    return showing ? kShowSeconds : kHideSeconds;
}

void WorkspaceHover::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    retarget();
}

// While hidden or fading out, only the stored value changes and the next show uses it. While
// shown, a running fade must stop first, or its next step would overwrite the new opacity.
void WorkspaceHover::setStrength(double strength) {
    if (strength == strength_) return;
    strength_ = strength;
    if (!wasShown_) return;
    animation_->stop();
    opacity_ = strength;
    if (target_) target_->update();
}

void WorkspaceHover::retarget() {
    const bool enabled = target_ && target_->isEnabled();
    const bool nowShown = shown(enabled, hovering_);
    // Compares the visible result, not the inputs: entering a disabled widget starts nothing, and
    // enabling it under the pointer later starts the fade in.
    if (nowShown == wasShown_) return;
    wasShown_ = nowShown;
    const double target = targetOpacity(enabled, hovering_, strength_);
    const double seconds = fadeSeconds(nowShown, AccessibilityPreferences::shared().reduceMotion());
    animation_->stop();
    if (seconds <= 0.0) {
        opacity_ = target;
        if (target_) target_->update();
        return;
    }
    // Starts from the present opacity, so a pointer leaving at 0.04 fades from 0.04 to 0 without a
    // jump, over the full 0.2 seconds.
    animation_->setStartValue(opacity_);
    animation_->setEndValue(target);
    animation_->setDuration(KitEasing::milliseconds(seconds));
    animation_->start();
}

void WorkspaceHover::paint(QPainter& painter, const QPainterPath& outline) const {
    if (opacity_ <= 0.0) return;
    QColor color = ink_.resolve();
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity_));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, color);
    painter.restore();
}

bool WorkspaceHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Enter:
                setHovering(true);
                break;
            case QEvent::Leave:
                setHovering(false);
                break;
            case QEvent::EnabledChange:
                retarget();
                break;
            case QEvent::Hide:
                // Shown anew, the view starts without the highlight.
                animation_->stop();
                // The flags are reset together: with wasShown_ left true, the next Enter would
                // look like no change and the highlight would stay at 0.
                hovering_ = false;
                wasShown_ = false;
                opacity_ = 0.0;
                break;
            default:
                break;
        }
    }
    // The base filter returns false, so the target still receives the events watched here.
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
