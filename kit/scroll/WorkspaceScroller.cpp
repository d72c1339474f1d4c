/*
 * Draws a slim vertical scroll bar that mirrors another one and drives it. Changes of the target
 * arrive through syncFromTarget; a drag or a page click sets this bar's own value, which is then
 * passed to the target. Painting, hit testing and dragging share the same thumb arithmetic, so the
 * thumb that is drawn and the one that is grabbed agree in height and position.
 */
#include "WorkspaceScroller.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

WorkspaceScroller::WorkspaceScroller(QScrollBar* target, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), target_(target) {
    // Makes Qt send the hover events that event() relies on.
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    if (target) {
        connect(target, &QScrollBar::rangeChanged, this, &WorkspaceScroller::syncFromTarget);
        connect(target, &QScrollBar::valueChanged, this, &WorkspaceScroller::syncFromTarget);
        // The two bars signal each other; the comparison ends the loop as soon as they agree. With
        // the target as context, the connection goes when the target does.
        connect(this, &QScrollBar::valueChanged, target, [this](int value) {
            if (target_ && target_->value() != value) target_->setValue(value);
        });
    }
    syncFromTarget();
}

void WorkspaceScroller::syncFromTarget() {
    if (!target_) return;
    // The range has to come before the value, which would otherwise be cut to the old limits: with
    // a maximum still at 100, a target value of 300 would arrive as 100.
    if (minimum() != target_->minimum() || maximum() != target_->maximum())
        setRange(target_->minimum(), target_->maximum());
    setPageStep(target_->pageStep());
    setSingleStep(target_->singleStep());
    if (value() != target_->value()) setValue(target_->value());
    // Hidden while there is nothing to scroll.
    setVisible(maximum() > minimum());
    update();
}

// The thumb takes the share of the track that the page has of the whole content: track 200, range
// 300 and page 100 give 200 * 100 / 400 = 50 before the limits. The lower limit is itself capped
// at the track, because std::clamp needs its bounds in order.
double WorkspaceScroller::thumbLength(double track, double range, double page) {
    if (track <= 0) return 0;
    if (range <= 0) return track;
    const double length = track * page / (range + std::max(page, 1.0));
    return std::clamp(length, std::min(kMinimumThumb, track), track);
}

// Spreads the scroll offset over the part of the track the thumb leaves free. A 50-point thumb in
// a 200-point track leaves 150, so offset 150 of 300 gives 75.
double WorkspaceScroller::thumbOffset(double track, double range, double page, double offset) {
    if (range <= 0) return 0;
    const double free = track - thumbLength(track, range, page);
    return free * std::clamp(offset / range, 0.0, 1.0);
}

double WorkspaceScroller::trackLength() const {
    return std::max(0.0, height() - 2 * kEndInset);
}

// Spans the full width of the bar, so a press beside the narrower painted thumb still grabs it.
QRectF WorkspaceScroller::thumbRect() const {
    const double range = maximum() - minimum();
    const double track = trackLength();
    const double length = thumbLength(track, range, pageStep());
    const double top = kEndInset + thumbOffset(track, range, pageStep(), value() - minimum());
    return QRectF(0, top, width(), length);
}

void WorkspaceScroller::paintEvent(QPaintEvent*) {
    if (maximum() <= minimum()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF slot = thumbRect();
    const double w = isActive() ? kActiveThumbWidth : kThumbWidth;
    // Anchored 2 points from the right edge, so a change of width moves only the left side.
    const QRectF thumb(width() - 2.0 - w, slot.top(), w, slot.height());
    QColor ink = WorkspaceTheme::primaryText().resolve();
    ink.setAlphaF(static_cast<float>(isActive() ? kActiveOpacity : kIdleOpacity));
    painter.fillPath(RoundedShape::capsule(thumb), ink);
}

void WorkspaceScroller::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QScrollBar::mousePressEvent(event);
    const QRectF thumb = thumbRect();
    const double y = event->position().y();
    if (y >= thumb.top() && y <= thumb.bottom()) {
        dragging_ = true;
        // Remembers where in the thumb the press fell, so that point stays under the pointer and
        // the thumb does not jump.
        grabOffset_ = y - thumb.top();
        setSliderDown(true);
        update();
    } else {
        // Outside the thumb a press moves by one page towards the pointer, using the page step
        // taken from the target.
        triggerAction(y < thumb.top() ? SliderPageStepSub : SliderPageStepAdd);
    }
    event->accept();
}

void WorkspaceScroller::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QScrollBar::mouseMoveEvent(event);
    const double range = maximum() - minimum();
    const double track = trackLength();
    const double free = track - thumbLength(track, range, pageStep());
    // A thumb that fills the track has nowhere to go, and the division below would be by zero.
    if (free <= 0) return;
    const double top = event->position().y() - grabOffset_ - kEndInset;
    // The reverse of thumbOffset: with range 300 and 150 points free, a thumb top of 75 gives 150
    // above the minimum. Dragging past either end stops at that end.
    setValue(minimum() + static_cast<int>(std::lround(range * std::clamp(top / free, 0.0, 1.0))));
}

void WorkspaceScroller::mouseReleaseEvent(QMouseEvent* event) {
    // A release that ends no drag, such as one after a page click, is left to the base class.
    if (!dragging_) return QScrollBar::mouseReleaseEvent(event);
    dragging_ = false;
    setSliderDown(false);
    update();
}

bool WorkspaceScroller::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
            hovered_ = true;
            update();
            break;
        case QEvent::HoverLeave:
            hovered_ = false;
            update();
            break;
        default:
            break;
    }
    // Hover events are only noted above; the base class still receives them like any other.
    return QScrollBar::event(event);
}

}  // namespace quorvane
