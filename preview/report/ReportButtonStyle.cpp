/*
 * Maps one flag, primary or not, to font and colours, and draws a button's capsule and label from
 * them. The capsule is computed first, and the fill, the label and the caller's hit test share
 * that rectangle.
 */
#include "ReportButtonStyle.h"

#include <QPainter>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

QFont ReportButtonStyle::font() const {
    return KitPainting::systemFont(kFontSize, primary_ ? QFont::Bold : QFont::Medium);
}

AdaptiveColor ReportButtonStyle::textColor() const {
    return primary_ ? WorkspaceTheme::adaptiveColor(0x182007, 0x1B230C) : WorkspaceTheme::primaryText();
}

AdaptiveColor ReportButtonStyle::fillColor() const {
    return primary_ ? WorkspaceTheme::adaptiveColor(0xB0E734, 0xC0FA3D)
                    : WorkspaceTheme::adaptiveColor(0xE4E7ED, 0x45474B);
}

QRectF ReportButtonStyle::capsule(const QRectF& bounds) const {
    // Works from the centre, so larger bounds leave equal margins: a width of 88 in bounds 100
    // wide starts 6 points in.
    return QRectF(bounds.center().x() - width_ / 2, bounds.center().y() - kHeight / 2, width_, kHeight);
}

void ReportButtonStyle::paint(QPainter& painter, const QRectF& bounds, const QString& label,
                              bool pressed) const {
    const QRectF shape = capsule(bounds);
    // The extra point on each side leaves room for the antialiased edge. Fill and label are drawn
    // in the same layer, which gets the pressed opacity.
    KitPainting::paintLayer(painter, shape.adjusted(-1, -1, 1, 1), pressed ? kPressedOpacity : 1.0,
                            [&](QPainter& p) {
                                p.setRenderHint(QPainter::Antialiasing);
                                p.setPen(Qt::NoPen);
                                p.setBrush(fillColor().resolve());
                                p.drawPath(RoundedShape::capsule(shape));
                                p.setPen(textColor().resolve());
                                p.setFont(font());
                                p.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, label);
                            });
}

}  // namespace quorvane
