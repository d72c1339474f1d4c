/*
 * Lays out text with every digit in a cell as wide as the font's widest digit, so numbers line up
 * even in a proportional font. Text is split into runs of digits and of other characters; width()
 * adds the runs up, and draw() uses that total to align before painting them in the same order.
 * Both must advance by the same amounts, or trailing text would miss its edge.
 */
#include "TabularText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorvane {

namespace {

// ASCII digits only, the same ten that digitCell() measures.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

double digitCell(const QFontMetricsF& metrics) {
    double cell = 0;
    for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(d)));
    return cell;
}

// Calls `run` for each stretch of digits or of other characters, in order.
template <typename Run>
void forEachRun(const QString& text, Run run) {
    // "12.5" gives the runs "12", "." and "5". Each run holds at least one character, so the loop
    // ends; empty text gives none.
    qsizetype start = 0;
    while (start < text.size()) {
        const bool digits = isDigit(text[start]);
        qsizetype end = start;
        while (end < text.size() && isDigit(text[end]) == digits) ++end;
        run(QStringView(text).mid(start, end - start), digits);
        start = end;
    }
}

}  // namespace

double TabularText::width(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    const double cell = digitCell(metrics);
    double total = 0;
    forEachRun(text, [&](QStringView run, bool digits) {
        total += digits ? cell * static_cast<double>(run.size()) : metrics.horizontalAdvance(run.toString());
    });
    return total;
}

void TabularText::draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QFont& font,
                       const QString& text) {
    const QFontMetricsF metrics(font);
    const double cell = digitCell(metrics);
    const double total = width(font, text);
    double x = rect.left();
    // Text too wide for the rectangle starts at the left whatever its alignment, so the clip cuts
    // its end and not its beginning.
    if (total < rect.width()) {
        if (alignment & Qt::AlignRight) x = rect.right() - total;
        if (alignment & Qt::AlignHCenter) x = rect.left() + (rect.width() - total) / 2;
    }
    const double baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    painter.save();
    painter.setFont(font);
    painter.setClipRect(rect, Qt::IntersectClip);
    forEachRun(text, [&](QStringView run, bool digits) {
        if (!digits) {
            const QString part = run.toString();
            painter.drawText(QPointF(x, baseline), part);
            x += metrics.horizontalAdvance(part);
            return;
        }
        for (QChar d : run) {
            // A digit 5 wide in a cell of 8 is drawn 1.5 further right, yet x moves on by the full
            // 8.
            const double advance = metrics.horizontalAdvance(d);
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(d));
            x += cell;
        }
    });
    painter.restore();
}

}  // namespace quorvane
