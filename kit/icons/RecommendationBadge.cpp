/*
 * Draws a small text capsule whose size follows from the measured text plus fixed padding. The
 * size hint and the static paint() both rely on naturalSize(), so the widget and a badge painted
 * directly by other code come out alike.
 */
#include "RecommendationBadge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

constexpr double kFontSize = 10.0;
constexpr double kHorizontalPadding = 6.0;
constexpr double kVerticalPadding = 2.0;

QFont badgeFont() {
    return KitPainting::systemFont(kFontSize, QFont::DemiBold);
}

}  // namespace

RecommendationBadge::RecommendationBadge(QWidget* parent) : QWidget(parent) {
    setAccessibleName(text());
    // The fixed policy keeps layouts from stretching the widget beyond the capsule, which is
    // painted at its natural size whatever the widget's size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor RecommendationBadge::textColor() {
    return WorkspaceTheme::adaptiveColor(0x182007, 0x182007).resolve();
}

QColor RecommendationBadge::fillColor() {
    return WorkspaceTheme::adaptiveColor(0xBDF547, 0xBDF547).resolve();
}

QSizeF RecommendationBadge::naturalSize() {
    const QFontMetricsF fm(badgeFont());
    // Text 20.3 points wide is rounded up to 21 and gives a badge 33 wide. Whole numbers here mean
    // that toSize() in sizeHint() loses nothing.
    return {std::ceil(fm.horizontalAdvance(text())) + 2 * kHorizontalPadding,
            std::ceil(fm.height()) + 2 * kVerticalPadding};
}

void RecommendationBadge::paint(QPainter& painter, const QPointF& origin) {
    const QRectF box(origin, naturalSize());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(RoundedShape::capsule(box), fillColor());
    painter.setFont(badgeFont());
    painter.setPen(textColor());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
    painter.restore();
}

QSize RecommendationBadge::sizeHint() const {
    return naturalSize().toSize();
}

void RecommendationBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0));
}

}  // namespace quorvane
