/*
 * Paints a round page button from fixed measures: the disc, its ring, the chevron moved to the
 * disc's centre, and last the hover highlight over them. The direction is set at construction and
 * decides the chevron and the accessible name; the owner connects clicked() to the page turn.
 */
#include "PreviewPageButton.h"

#include <QPainter>

#include "WorkspaceHover.h"

namespace quorvane {

namespace {

constexpr double kStrokeWidth = 4;
constexpr double kMiterLimit = 10;
constexpr double kDiscGray = 0.15;
constexpr double kDisabledGray = 0.6;
constexpr double kRingOpacity = 0.28;

QColor gray(double white) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white));
}

}  // namespace

PreviewPageButton::PreviewPageButton(bool previous, QWidget* parent)
    : QAbstractButton(parent), previous_(previous) {
    setAccessibleName(previous ? QStringLiteral("上一页") : QStringLiteral("下一页"));
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
    // Makes Qt repaint the button when the pointer enters or leaves, which the highlight in
    // paintEvent() needs.
    setAttribute(Qt::WA_Hover);
    hover_ = new WorkspaceHover(this, AdaptiveColor(QColor(Qt::white), QColor(Qt::white)), kHoverStrength);
}

QPainterPath PreviewPageButton::chevron(bool previous) {
    QPainterPath path;
    if (previous) {
        path.moveTo(kChevronWidth, 0);
        path.lineTo(0, kChevronHeight / 2);
        path.lineTo(kChevronWidth, kChevronHeight);
    } else {
        path.moveTo(0, 0);
        path.lineTo(kChevronWidth, kChevronHeight / 2);
        path.lineTo(0, kChevronHeight);
    }
    return path;
}

QRectF PreviewPageButton::discRect() const {
    return QRectF(kPadding, kPadding, kDiscSide, kDiscSide);
}

QSize PreviewPageButton::sizeHint() const {
    const int side = static_cast<int>(kDiscSide + 2 * kPadding);
    return QSize(side, side);
}

// The padding and the corners outside the disc count as hits too.
bool PreviewPageButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void PreviewPageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = discRect();
    QPainterPath discPath;
    discPath.addEllipse(disc);
    painter.fillPath(discPath, gray(kDiscGray));
    QColor ring(Qt::white);
    ring.setAlphaF(kRingOpacity);
    painter.setPen(QPen(ring, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-point pen is centred on its path, so the half-point inset keeps the ring inside the
    // disc: it runs from 8.5 to 71.5.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    QPen pen(isEnabled() ? QColor(Qt::white) : gray(kDisabledGray), kStrokeWidth, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    pen.setMiterLimit(kMiterLimit);
    painter.setPen(pen);
    // The disc's centre is (40, 40), so the chevron's origin moves to (33, 27) and its frame ends
    // at (47, 53).
    painter.translate(disc.center().x() - kChevronWidth / 2, disc.center().y() - kChevronHeight / 2);
    painter.drawPath(chevron(previous_));
    // discPath is in widget coordinates; with the chevron's offset still set, the highlight would
    // be drawn beside the disc.
    painter.resetTransform();
    hover_->paint(painter, discPath);
}

}  // namespace quorvane
