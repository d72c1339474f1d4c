/*
 * Draws a single line of text, shrinking the font to the available width and cutting what still
 * doesn't fit.
 */
#include "ShrinkingLabel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorvane {

ShrinkingLabel::ShrinkingLabel(const QString& text, double minimumScale, QWidget* parent)
    : QLabel(text, parent), minimumScale_(minimumScale) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

double ShrinkingLabel::scaleFor(double width) const {
    const double natural = QFontMetricsF(font()).horizontalAdvance(text());
    if (natural <= width || natural <= 0) return 1.0;
    return std::max(minimumScale_, width / natural);
}

// A zero width lets a layout squeeze the label below its text.
QSize ShrinkingLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ShrinkingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont shrunk = font();
    const double scale = scaleFor(width());
    if (scale < 1.0) {
        // pixelSize is -1 for a font set in points, so the size is scaled in the unit it was set
        // in.
        if (font().pixelSize() > 0) {
            shrunk.setPixelSize(std::max(1, static_cast<int>(font().pixelSize() * scale)));
        } else {
            shrunk.setPointSizeF(std::max(1.0, font().pointSizeF() * scale));
        }
    }
    painter.setFont(shrunk);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = QFontMetricsF(shrunk).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

}  // namespace quorvane
