/*
 * Draws one table row as four cells painted by hand, with no child widgets. columns() splits the
 * width, and paintEvent() pairs each rectangle with a text, font, alignment and colour before
 * TabularText draws it. The texts are fixed at construction, so the accessible name is set once
 * there, and changed texts need a new row.
 */
#include "ReportTableRow.h"

#include <QPainter>

#include <algorithm>
#include <array>

#include "KitPainting.h"
#include "SheetAccessibility.h"
#include "TabularText.h"
#include "WorkspaceTheme.h"

namespace quorvane {

using Content = ReportSheetContent;

ReportTableRow::ReportTableRow(const ReportSheetContent::Row& texts, bool isHeader, QWidget* parent)
    : QWidget(parent), texts_(texts), header_(isHeader) {
    setFixedHeight(static_cast<int>(Content::kRowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The role comes before the name: setting a name can make Qt create and cache the accessible
    // interface, which must already find the mark.
    SheetAccessibility::markRole(this, QAccessible::StaticText);
    setAccessibleName(accessibleText());
}

QString ReportTableRow::accessibleText() const {
    return QStringList{texts_.format, texts_.count, texts_.sizes, texts_.change}.join(QStringLiteral(", "));
}

std::array<QRectF, 4> ReportTableRow::columns(double width) {
    const double h = Content::kRowHeight;
    // The sizes column takes what the fixed columns leave: at 512 wide that is 512 - 104 - 76 -
    // 106 = 226, from x = 180 to 406. Below 286 it is empty and the last column runs past the
    // row's right edge.
    const double middle = std::max(
        0.0, width - Content::kFormatColumnWidth - Content::kCountColumnWidth - Content::kChangeColumnWidth);
    double x = 0;
    std::array<QRectF, 4> rects;
    const double widths[] = {Content::kFormatColumnWidth, Content::kCountColumnWidth, middle,
                             Content::kChangeColumnWidth};
    for (int i = 0; i < 4; ++i) {
        rects[i] = QRectF(x, 0, widths[i], h);
        x += widths[i];
    }
    return rects;
}

QSize ReportTableRow::sizeHint() const {
    // The sheet's width without its padding: 560 - 2 * 24 = 512.
    return {static_cast<int>(Content::kWidth - 2 * Content::kPadding), static_cast<int>(Content::kRowHeight)};
}

void ReportTableRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double size = header_ ? 12 : 13;
    const QColor ink =
        header_ ? WorkspaceTheme::secondaryText().resolve() : WorkspaceTheme::primaryText().resolve();
    const QColor secondary = WorkspaceTheme::secondaryText().resolve();
    const std::array<QRectF, 4> rects = columns(width());
    struct Cell {
        // A reference is enough, as the cells live only for this paint and the texts belong to the
        // row.
        const QString& text;
        QFont font;
        Qt::Alignment alignment;
        QColor color;
    };
    const Cell cells[] = {
        {texts_.format, KitPainting::systemFont(size, header_ ? QFont::Medium : QFont::Bold), Qt::AlignLeft,
         ink},
        {texts_.count, KitPainting::systemFont(size, QFont::Medium), Qt::AlignRight, ink},
        {texts_.sizes, KitPainting::systemFont(size, QFont::Normal), Qt::AlignRight, secondary},
        {texts_.change, KitPainting::systemFont(size, QFont::Medium), Qt::AlignRight, ink},
    };
    for (int i = 0; i < 4; ++i) {
        painter.setPen(cells[i].color);
        TabularText::draw(painter, rects[i], cells[i].alignment, cells[i].font, cells[i].text);
    }
}

}  // namespace quorvane
