#include "PreviewSideStrip.h"

#include <QMouseEvent>

#include "KitAccessibility.h"

namespace quorvane {

PreviewSideStrip::PreviewSideStrip(int width, std::function<void()> onDoubleClick, QWidget* parent)
    : QWidget(parent), onDoubleClick_(std::move(onDoubleClick)) {
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    KitAccessibility::setDecorative(this);
}

void PreviewSideStrip::mousePressEvent(QMouseEvent* event) {
    // Taken here, so that a press does not move the panel either.
    event->accept();
}

void PreviewSideStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onDoubleClick_) onDoubleClick_();
    event->accept();
}

}  // namespace quorvane
