/*
 * Maps a range of doubles onto QAbstractSlider's integer value and lets a knob be dragged along
 * it. The integer is the only stored value: doubleValue() derives the double from it, while
 * setDoubleValue() and the mouse handlers write it through setValue(). Painting and pointer
 * mapping share knobTravel(), so a press puts the knob's centre under the pointer, within the
 * travel.
 */
#include "WorkspaceSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceSwitchStyle.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

constexpr double kKnob = 18.0;
constexpr double kTrack = 4.0;
constexpr double kHeight = 24.0;

}  // namespace

WorkspaceSlider::WorkspaceSlider(double minimum, double maximum, QWidget* parent)
    : QAbstractSlider(parent), minimum_(minimum), maximum_(maximum) {
    setOrientation(Qt::Horizontal);
    setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    setFocusPolicy(Qt::StrongFocus);
    WorkspaceFocusRing::watchFocus();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Follows the integer value, so setting a double that rounds to the current step emits
    // nothing.
    connect(this, &QAbstractSlider::valueChanged, this, [this] { emit doubleValueChanged(doubleValue()); });
}

double WorkspaceSlider::doubleValue() const {
    return minimum_ + (maximum_ - minimum_) * value() / kSteps;
}

void WorkspaceSlider::setDoubleValue(double v) {
    // std::clamp would let NaN through, and std::lround has no defined result for it. The division
    // below needs a maximum above the minimum. In a range of 0 to 2, 0.5 becomes t = 0.25 and step
    // 2500.
    if (std::isnan(v)) v = minimum_;
    const double t = (std::clamp(v, minimum_, maximum_) - minimum_) / (maximum_ - minimum_);
    setValue(static_cast<int>(std::lround(t * kSteps)));
}

QSize WorkspaceSlider::sizeHint() const {
    return QSize(200, static_cast<int>(kHeight));
}

double WorkspaceSlider::knobTravel() const {
    // The knob's centre stops half a knob short of either edge, so a 200 wide slider has 182 of
    // travel.
    return std::max(0.0, width() - kKnob);
}

int WorkspaceSlider::stepAt(double x) const {
    const double travel = knobTravel();
    // A widget no wider than the knob has no travel to divide by. At width 200, x = 100 gives (100
    // - 9) / 182 = 0.5, step 5000.
    if (travel <= 0) return 0;
    return static_cast<int>(std::lround(std::clamp((x - kKnob / 2) / travel, 0.0, 1.0) * kSteps));
}

void WorkspaceSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const double knobX = kKnob / 2 + knobTravel() * value() / kSteps;
    KitPainting::paintLayer(painter, QRectF(rect()), isEnabled() ? 1.0 : 0.55, [&](QPainter& p) {
        const QRectF track(kKnob / 2, cy - kTrack / 2, knobTravel(), kTrack);
        p.fillPath(RoundedShape::capsule(track), WorkspaceTheme::quietFill().resolve());
        const QRectF filled(track.left(), track.top(), knobX - track.left(), kTrack);
        if (filled.width() > 0)
            p.fillPath(RoundedShape::capsule(filled), WorkspaceSwitchStyle::trackColor(true).resolve());
        const QRectF knob(knobX - kKnob / 2, cy - kKnob / 2, kKnob, kKnob);
        KitPainting::paintShadow(p, RoundedShape::capsule(knob), QColor(0, 0, 0, 40), 3.0, 0, 1);
        p.setBrush(QColor(Qt::white));
        p.setPen(QPen(WorkspaceTheme::hairline().resolve(), 1.0));
        // Inset by half the pen width, so the 1 wide outline stays within the knob's 18.
        p.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
        QPainterPath knobShape;
        knobShape.addEllipse(knob);
        WorkspaceFocusRing::paintIfFocused(p, this, knobShape);
    });
}

void WorkspaceSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractSlider::mousePressEvent(event);
    dragging_ = true;
    // Comes before setValue(), so listeners to sliderPressed hear of the drag before its first
    // value change.
    setSliderDown(true);
    setValue(stepAt(event->position().x()));
    event->accept();
}

void WorkspaceSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QAbstractSlider::mouseMoveEvent(event);
    setValue(stepAt(event->position().x()));
}

void WorkspaceSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return QAbstractSlider::mouseReleaseEvent(event);
    dragging_ = false;
    setSliderDown(false);
}

}  // namespace quorvane
