/*
 * A push button whose look and hit shape both come from one style value. The style sets the
 * widget's fixed size, then painting and hit testing ask it for the same capsule, so a press
 * beside the rounded ends does not count.
 */
#include "ReportButton.h"

#include <QPainter>

#include <cmath>

#include "RoundedShape.h"

namespace quorvane {

ReportButton::ReportButton(const QString& text, ReportButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    setFocusPolicy(Qt::TabFocus);
    setLabel(text);
    setButtonStyle(style);
}

void ReportButton::setButtonStyle(ReportButtonStyle style) {
    style_ = style;
    // Rounded up, so a fractional width is not cut off at the edge.
    setFixedSize(static_cast<int>(std::ceil(style_.width())), static_cast<int>(ReportButtonStyle::kHeight));
    update();
}

void ReportButton::setLabel(const QString& text) {
    setText(text);
    setAccessibleName(text);
}

QSize ReportButton::sizeHint() const {
    return {static_cast<int>(std::ceil(style_.width())), static_cast<int>(ReportButtonStyle::kHeight)};
}

void ReportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, QRectF(rect()), text(), isDown());
}

bool ReportButton::hitButton(const QPoint& pos) const {
    return RoundedShape::capsule(style_.capsule(QRectF(rect()))).contains(QPointF(pos));
}

}  // namespace quorvane
