/*
 * Measures and paints one line of text on a capsule, both with the same font_, so that the size
 * hint fits what is drawn. A new text changes the hint, and the parent places the label again.
 */
#include "PreviewCapsuleLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "KitAccessibility.h"
#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

PreviewCapsuleLabel::PreviewCapsuleLabel(QFont::Weight weight, double horizontalPadding,
                                         double verticalPadding, double height, QWidget* parent)
    : QWidget(parent),
      font_(KitPainting::systemFont(kFontSize, weight)),
      horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding),
      height_(height) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::setRole(this, QAccessible::StaticText);
}

void PreviewCapsuleLabel::setText(const QString& text) {
    // Callers may set the text on every refresh; an unchanged one costs neither a new layout nor a
    // repaint.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize PreviewCapsuleLabel::sizeHint() const {
    // The text is rounded up before the padding is added: an advance of 40.3 with padding 8 gives
    // 41 + 16 = 57. The larger height wins: for a line height of 13.2, height 0 with padding 6
    // gives 26, while height 24 with padding 0 gives 24.
    const QFontMetricsF fm(font_);
    const double width = std::ceil(fm.horizontalAdvance(text_)) + 2 * horizontalPadding_;
    const double height = std::max(height_, std::ceil(fm.height()) + 2 * verticalPadding_);
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void PreviewCapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath capsule = RoundedShape::capsule(bounds);
    // The control fill is translucent: on its own it would leave the text on
    // whatever part of the image lies below. The solid surface under it keeps the
    // text readable on any image.
    painter.fillPath(capsule, WorkspaceTheme::solidSurface().resolve());
    painter.fillPath(capsule, WorkspaceTheme::controlFill().resolve());
    painter.setFont(font_);
    painter.setPen(WorkspaceTheme::primaryText().resolve());
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace quorvane
