/*
 * Shortens the full text anew at each paint, so resizing needs no cached string and text() stays
 * whole.
 */
#include "ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace quorvane {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {
    // Stops QLabel from detecting rich text, since paintEvent draws the characters literally.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const {
    const QRect area = contentsRect();
    return fontMetrics().elidedText(text(), mode_, area.width());
}

QSize ElidedLabel::minimumSizeHint() const {
    // QLabel's own minimum width could keep a layout from narrowing the label; only its height is
    // kept.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace quorvane
