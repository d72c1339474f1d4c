/*
 * Shows a turning icon whose angle is computed from the wall clock at each paint. The timer holds
 * no phase and merely asks for repaints, so a late or missed tick does not slow the rotation.
 * Showing, hiding and accessibility changes all lead to updateTimer(), which decides whether the
 * timer runs.
 */
#include "WorkspaceSpinner.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdint>

#include "AccessibilityPreferences.h"
#include "DesignIcon.h"
#include "KitEasing.h"
#include "WorkspaceTheme.h"

namespace quorvane {

double WorkspaceSpinner::rotation(double t, bool reduceMotion) {
    if (reduceMotion) return 0.0;
    const double steps = t / kStepSeconds;
    // Beyond 2^62 steps the count no longer fits; such clocks do not exist.
    if (!std::isfinite(steps) || std::fabs(steps) > 4.0e18) return 0.0;
    // For t = 0.2 the quotient 2.5 becomes step 2, or -60 degrees; for t = -0.2 it becomes step
    // -2, or +60 degrees.
    const int64_t step = static_cast<int64_t>(steps) % 12;  // truncation toward zero
    return static_cast<double>(step) * -30.0 * 0.017453292519943295;
}

double WorkspaceSpinner::now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

WorkspaceSpinner::WorkspaceSpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(KitEasing::milliseconds(kStepSeconds));
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            &WorkspaceSpinner::updateTimer);
}

QSize WorkspaceSpinner::sizeHint() const {
    const int side = static_cast<int>(std::ceil(kIconSize));
    return {side, side};
}

bool WorkspaceSpinner::isTicking() const {
    return timer_->isActive();
}

void WorkspaceSpinner::updateTimer() {
    const bool tick = isVisible() && !AccessibilityPreferences::shared().reduceMotion();
    // A running timer is left alone because start() would begin its interval anew.
    if (tick && !timer_->isActive()) timer_->start();
    if (!tick) timer_->stop();
    // Repainting at once puts the icon back to 0 degrees when reduce motion is switched on, as no
    // further tick will do it.
    update();
}

void WorkspaceSpinner::showEvent(QShowEvent*) {
    updateTimer();
}
void WorkspaceSpinner::hideEvent(QHideEvent*) {
    updateTimer();
}

void WorkspaceSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double angle = rotation(now(), AccessibilityPreferences::shared().reduceMotion());
    // With the origin at the widget's centre, the icon turns about its own middle; the frame below
    // therefore starts at -7.
    painter.translate(width() / 2.0, height() / 2.0);
    // A positive angle turns clockwise on screen (y grows downward).
    painter.rotate(angle * 57.29577951308232);
    DesignIcon::paint(painter, QRectF(-kIconSize / 2.0, -kIconSize / 2.0, kIconSize, kIconSize), "spinner",
                      true, WorkspaceTheme::secondaryText().resolve());
}

}  // namespace quorvane
