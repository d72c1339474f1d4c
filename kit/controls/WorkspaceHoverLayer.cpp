/*
 * Lays a transparent child over a target widget and paints the target's hover there. The
 * WorkspaceHover is attached to the target, not to this layer, so pointer events and repaints run
 * through the target, while this layer's own filter keeps it the right size and on top. The
 * outline is a function of the bounds, called at each paint, so the shape follows a resize.
 */
#include "WorkspaceHoverLayer.h"

#include <QEvent>
#include <QPainter>

#include "RoundedShape.h"
#include "WorkspaceHover.h"
#include "WorkspaceTheme.h"

namespace quorvane {

WorkspaceHoverLayer::WorkspaceHoverLayer(QWidget* target, Outline outline)
    : WorkspaceHoverLayer(target, std::move(outline), WorkspaceTheme::primaryText(),
                          WorkspaceHover::kDefaultStrength) {}

WorkspaceHoverLayer::WorkspaceHoverLayer(QWidget* target, Outline outline, const AdaptiveColor& ink,
                                         double strength)
    : QWidget(target),
      target_(target),
      outline_(std::move(outline)),
      hover_(new WorkspaceHover(target, ink, strength)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The hover repaints its target, and with it this layer.
    connect(hover_, &QObject::destroyed, this, [this] { hover_ = nullptr; });
    if (target) {
        target->installEventFilter(this);
        setGeometry(target->rect());
    }
    raise();
}

WorkspaceHoverLayer::Outline WorkspaceHoverLayer::capsule() {
    return [](const QRectF& r) { return RoundedShape::capsule(r); };
}

// Fills the bounds with an ellipse, which is a circle only when they are square.
WorkspaceHoverLayer::Outline WorkspaceHoverLayer::circle() {
    return [](const QRectF& r) {
        QPainterPath path;
        path.addEllipse(r);
        return path;
    };
}

WorkspaceHoverLayer::Outline WorkspaceHoverLayer::roundedRect(double radius) {
    return [radius](const QRectF& r) { return RoundedShape::continuousRect(r, radius); };
}

void WorkspaceHoverLayer::paintEvent(QPaintEvent*) {
    // Calling an empty std::function would throw, so a layer without an outline paints nothing.
    if (!hover_ || !outline_) return;
    QPainter painter(this);
    hover_->paint(painter, outline_(QRectF(rect())));
}

bool WorkspaceHoverLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Resize:
                // The target already has its new size when this event arrives, and rect() starts
                // at 0,0, as a child's geometry needs.
                setGeometry(target_->rect());
                break;
            case QEvent::ChildAdded:
                // A child added later would cover the layer: lift it again once added.
                QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvane
