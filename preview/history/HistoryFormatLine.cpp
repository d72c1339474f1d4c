/*
 * Paints one line of up to four pieces of text, with no child widgets. The constructor fixes the
 * texts and the accessible name, sizeHint adds up the widths, and paintEvent places the pieces:
 * title and count run from the left, sizes and change are measured back from the right edge. An
 * empty sizes text drops the right-hand pair in all three places. A piece must use the same weight
 * in sizeHint and paintEvent, or the measured width no longer fits what is drawn.
 */
#include "HistoryFormatLine.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "KitPainting.h"
#include "SheetAccessibility.h"
#include "TabularText.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr double kSize = 12;
constexpr double kSpacing = 8;

QFont lineFont(QFont::Weight weight) {
    return KitPainting::systemFont(kSize, weight);
}

}  // namespace

HistoryFormatLine::HistoryFormatLine(const Texts& texts, QWidget* parent) : QWidget(parent), texts_(texts) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SheetAccessibility::markRole(this, QAccessible::StaticText);
    QStringList parts{texts_.title, texts_.count};
    if (!texts_.sizes.isEmpty()) parts << texts_.sizes << texts_.change;
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

QSize HistoryFormatLine::sizeHint() const {
    // The second spacing is the least gap before the right-hand pair; it is counted even when
    // there is no pair.
    double width = TabularText::width(lineFont(QFont::DemiBold), texts_.title) + kSpacing +
                   TabularText::width(lineFont(QFont::Normal), texts_.count) + kSpacing;
    if (!texts_.sizes.isEmpty())
        width += TabularText::width(lineFont(QFont::Normal), texts_.sizes) + kSpacing +
                 TabularText::width(lineFont(QFont::Medium), texts_.change);
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(QFontMetricsF(lineFont(QFont::Medium)).height()))};
}

QSize HistoryFormatLine::minimumSizeHint() const {
    // Width 0 lets a layout squeeze the line below its text width while the height stays.
    return {0, sizeHint().height()};
}

void HistoryFormatLine::setOpacity(double opacity) {
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    update();
}

void HistoryFormatLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor primary = WorkspaceTheme::primaryText().resolve();
    const QColor secondary = WorkspaceTheme::secondaryText().resolve();
    const double h = height();
    double x = 0;
    auto leading = [&](const QString& text, const QFont& f, const QColor& color) {
        const double w = TabularText::width(f, text);
        painter.setPen(color);
        TabularText::draw(painter, QRectF(x, 0, w + 1, h), Qt::AlignLeft, f, text);
        x += w + kSpacing;
    };
    leading(texts_.title, lineFont(QFont::DemiBold), primary);
    leading(texts_.count, lineFont(QFont::Normal), secondary);
    if (texts_.sizes.isEmpty()) return;
    // The sizes and the change sit at the trailing edge.
    const QFont changeFont = lineFont(QFont::Medium);
    const double changeWidth = TabularText::width(changeFont, texts_.change);
    double right = width() - changeWidth;
    painter.setPen(primary);
    TabularText::draw(painter, QRectF(right, 0, changeWidth + 1, h), Qt::AlignLeft, changeFont,
                      texts_.change);
    const QFont sizesFont = lineFont(QFont::Normal);
    const double sizesWidth = TabularText::width(sizesFont, texts_.sizes);
    right -= kSpacing + sizesWidth;
    painter.setPen(secondary);
    TabularText::draw(painter, QRectF(std::max(right, x), 0, sizesWidth + 1, h), Qt::AlignLeft, sizesFont,
                      texts_.sizes);
}

}  // namespace quorvane
