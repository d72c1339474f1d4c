/*
 * Shows a content widget in a popup window under an anchor, with an arrow pointing back at it.
 * present lays out the content first, because placement needs the final size; the result then
 * fixes the window's position, the arrow's tip and the window's shape before the window appears.
 * surfaceShape builds the outline for both shaping and painting from surfaceRect and arrowX_, so
 * the two agree. Closing by Esc, by an outside press or from code ends in hideEvent, which
 * announces it.
 */
#include "WorkspacePopover.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "AppearanceContext.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "RoundedShape.h"
#include "WindowShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

// The surface and its arrow as one outline.
QPainterPath surfaceShape(const QRectF& surface, double arrowX) {
    QPainterPath shape = RoundedShape::continuousRect(surface, WorkspacePopover::kRadius);
    QPainterPath arrow;
    const double half = WorkspacePopover::kArrowWidth / 2;
    // The arrow's base lies 1 point inside the surface, so the two paths overlap and unite into
    // one outline with no line between them.
    arrow.moveTo(arrowX - half, surface.top() + 1);
    arrow.lineTo(arrowX, surface.top() - WorkspacePopover::kArrowHeight);
    arrow.lineTo(arrowX + half, surface.top() + 1);
    arrow.closeSubpath();
    return shape.united(arrow);
}

}  // namespace

// Works in screen coordinates. An anchor at (100, 50) sized 80 by 24 with content 200 wide gives
// top 82, centre 140, left 40 and arrow tip 140. Near the screen's left edge the surface stops at
// the edge while the arrow still follows the anchor, up to the inset.
WorkspacePopover::Placement WorkspacePopover::placement(const QRect& anchor, const QSize& contentSize,
                                                        const QRect& screen) {
    Placement p;
    // QRect::bottom is the last row inside the rectangle, so 1 is added to reach the true edge.
    const int top = anchor.bottom() + 1 + static_cast<int>(kArrowHeight);
    const double centre = anchor.left() + anchor.width() / 2.0;
    int left = static_cast<int>(std::lround(centre - contentSize.width() / 2.0));
    if (screen.isValid()) {
        // Content wider than the screen would put the upper bound below the lower one, which
        // std::clamp does not allow; the surface then starts at the screen's left edge.
        const int maxLeft = std::max(screen.left(), screen.right() + 1 - contentSize.width());
        left = std::clamp(left, screen.left(), maxLeft);
    }
    p.surface = QRect(QPoint(left, top), contentSize);
    const double lowest = left + kArrowInset;
    const double highest = left + contentSize.width() - kArrowInset;
    // A surface narrower than 28 points, twice the inset of 14, has no valid range for the arrow,
    // so the tip goes to its middle.
    p.arrowX = highest >= lowest ? std::clamp(centre, lowest, highest) : left + contentSize.width() / 2.0;
    return p;
}

WorkspacePopover::WorkspacePopover(QWidget* anchor) : QWidget(nullptr), anchor_(anchor) {
    KitAccessibility::install();
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Clear around the surface: translucent where windows are composited (the
    // shadow shows then), else cut to the surface and its arrow.
    translucent_ = WindowShape::prepare(this);
    layout_ = new QVBoxLayout(this);
    // The top margin is 12 + 8 = 20, which leaves room for the arrow as well as the shadow.
    layout_->setContentsMargins(kShadowMargin, kShadowMargin + static_cast<int>(kArrowHeight), kShadowMargin,
                                kShadowMargin);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    restyle();
    // Passing this as the receiver ends the connection when the pop-over is destroyed.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &WorkspacePopover::restyle);
}

void WorkspacePopover::restyle() {
    // The content draws in the look's text colour.
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, WorkspaceTheme::primaryText().resolve());
    ink.setColor(QPalette::Text, WorkspaceTheme::primaryText().resolve());
    setPalette(ink);
    update();
}

void WorkspacePopover::setContent(QWidget* content) {
    if (content_) {
        layout_->removeWidget(content_);
        // Deleted at once, not later, so setContent must not be called from inside a handler of
        // the old content.
        delete content_.data();
    }
    content_ = content;
    // Adding it to the layout makes the pop-over its parent, and so its owner.
    if (content) layout_->addWidget(content);
}

QRectF WorkspacePopover::surfaceRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin + kArrowHeight, -kShadowMargin,
                                   -kShadowMargin);
}

void WorkspacePopover::present() {
    restyle();
    ensurePolished();
    // Done before the size is read, since content set just before may not have been laid out yet.
    layout_->activate();
    adjustSize();
    // The surface is the window without its margins and arrow: a window of 224 by 132 holds a
    // surface of 200 by 100.
    const QSize surface(width() - 2 * kShadowMargin,
                        height() - 2 * kShadowMargin - static_cast<int>(kArrowHeight));
    QRect anchor;
    QRect screen;
    // If the anchor has been destroyed, both rectangles stay empty and placement skips the limit
    // to the screen.
    if (anchor_) {
        anchor = QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        if (QScreen* s = anchor_->screen()) screen = s->availableGeometry();
    }
    const Placement p = placement(anchor, surface, screen);
    // The window's corner lies outside the surface: a surface at (40, 82) puts the window at (28,
    // 62).
    move(p.surface.left() - kShadowMargin, p.surface.top() - kShadowMargin - static_cast<int>(kArrowHeight));
    // From screen to window coordinates: a tip at 140 in a window whose left edge is 28 becomes
    // 112.
    arrowX_ = p.arrowX - (p.surface.left() - kShadowMargin);
    // Needs the arrowX_ set just above. The arrow can move while the size stays the same, so the
    // shape is fitted on each call.
    WindowShape::fit(this, surfaceShape(surfaceRect(), arrowX_));
    // Only the press that closed it last time stays away from the anchor.
    setAttribute(Qt::WA_NoMouseReplay, false);
    show();
    raise();
    update();
}

void WorkspacePopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    const QPainterPath shape = surfaceShape(surface, arrowX_);
    if (translucent_) KitPainting::paintShadow(painter, shape, QColor(0, 0, 0, 46), 18.0, 0.0, 4.0);
    painter.fillPath(shape, WorkspaceTheme::solidSurface().resolve());
    QPen pen(WorkspaceTheme::hairline().resolve(), 1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half a point inside the edge, a pen 1 point wide stays within the filled sides; the arrow
    // moves down with the inset surface.
    painter.drawPath(surfaceShape(surface.adjusted(0.5, 0.5, -0.5, -0.5), arrowX_));
}

void WorkspacePopover::mousePressEvent(QMouseEvent* event) {
    // A press on the anchor closes the pop-over and goes no further: the anchor
    // would otherwise take it as a click and open the pop-over again.
    if (anchor_ && !rect().contains(event->position().toPoint())) {
        const QPoint onAnchor = anchor_->mapFromGlobal(event->globalPosition().toPoint());
        // Must come before the base handler, which closes the popup and with it settles whether
        // the press is replayed.
        if (anchor_->rect().contains(onAnchor)) setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

void WorkspacePopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspacePopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The one place that announces closing, so Esc needs no signal of its own: close leads here
    // through the hide.
    emit dismissed();
}

}  // namespace quorvane
