/*
 * Arranges overlapping children by hand, without a Qt layout. Each setter remembers a widget,
 * makes it a child of the box and calls place(), which works out the geometry of all children
 * again from the box's size and their size hints. Resizes and layout requests lead to the same
 * place(), so no position is kept between calls.
 */
#include "PreviewCanvasBox.h"

#include <QEvent>
#include <QPainter>

#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

PreviewCanvasBox::PreviewCanvasBox(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewCanvasBox::setFill(QWidget* widget) {
    fill_ = widget;
    widget->setParent(this);
    // Reparenting puts a widget above its new siblings, so this comes after setParent(): the fill
    // stays beneath overlays that were added before it.
    widget->lower();
    place();
}

void PreviewCanvasBox::addCentred(QWidget* widget) {
    centred_.push_back(widget);
    widget->setParent(this);
    place();
}

void PreviewCanvasBox::setTopTrailing(QWidget* widget) {
    topTrailing_ = widget;
    widget->setParent(this);
    place();
}

void PreviewCanvasBox::setEdges(QWidget* leading, QWidget* trailing) {
    leading_ = leading;
    trailing_ = trailing;
    leading->setParent(this);
    trailing->setParent(this);
    place();
}

void PreviewCanvasBox::place() {
    const QRect bounds = rect();
    if (fill_) fill_->setGeometry(bounds);
    for (const auto& widget : centred_) {
        // A deleted widget leaves a null QPointer in the list.
        if (!widget) continue;
        const QSize hint = widget->sizeHint();
        // In a box 640 wide, a hint of 100 gives x = 270. A child larger than the box gets a
        // negative offset and overhangs both sides.
        widget->setGeometry((bounds.width() - hint.width()) / 2, (bounds.height() - hint.height()) / 2,
                            hint.width(), hint.height());
    }
    if (topTrailing_) {
        const QSize hint = topTrailing_->sizeHint();
        // QRect::right() is one less than the width here, hence the + 1: with width 640 and a hint
        // of 100, x = 639 + 1 - 8 - 100 = 532.
        topTrailing_->setGeometry(bounds.right() + 1 - kCornerPadding - hint.width(), kCornerPadding,
                                  hint.width(), hint.height());
    }
    if (leading_) {
        const QSize hint = leading_->sizeHint();
        leading_->setGeometry(0, (bounds.height() - hint.height()) / 2, hint.width(), hint.height());
    }
    if (trailing_) {
        const QSize hint = trailing_->sizeHint();
        trailing_->setGeometry(bounds.width() - hint.width(), (bounds.height() - hint.height()) / 2,
                               hint.width(), hint.height());
    }
}

void PreviewCanvasBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(WorkspaceShape::preview().path(QRectF(rect())),
                     WorkspaceTheme::canvasBackground().resolve());
}

void PreviewCanvasBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool PreviewCanvasBox::event(QEvent* event) {
    // A child whose size hint changed (a new chooser text) is placed again.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

}  // namespace quorvane
