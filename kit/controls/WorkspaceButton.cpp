/*
 * Joins a button style, which knows sizes and colours, to a hover tracker, which knows the current
 * fade. The widget is larger than the visible capsule by the style's shadow margins, so sizing,
 * painting and hit testing all go through those margins.
 */
#include "WorkspaceButton.h"

#include <QPainter>
#include <cmath>

#include "RoundedShape.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"

namespace quorvane {

WorkspaceButton::WorkspaceButton(const QString& text, WorkspaceButtonStyle::Kind kind, QWidget* parent)
    : QAbstractButton(parent),
      style_(kind),
      hover_(new WorkspaceHover(this, WorkspaceButtonStyle::hoverInk(kind),
                                WorkspaceButtonStyle::kHoverStrength)) {
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    WorkspaceFocusRing::watchFocus();
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void WorkspaceButton::setKind(WorkspaceButtonStyle::Kind kind) {
    style_.setKind(kind);
    // The style paints the highlight in its own ink and takes only the opacity from the hover, so
    // this keeps hover()->ink() in step with the kind.
    hover_->setInk(WorkspaceButtonStyle::hoverInk(kind));
    updateGeometry();
    update();
}

QRectF WorkspaceButton::capsuleRect() const {
    return QRectF(rect()).marginsRemoved(style_.shadowMargins());
}

QSize WorkspaceButton::sizeHint() const {
    const QSizeF capsule = style_.capsuleSize(text());
    const QMarginsF m = style_.shadowMargins();
    return QSize(static_cast<int>(std::ceil(capsule.width() + m.left() + m.right())),
                 static_cast<int>(std::ceil(capsule.height() + m.top() + m.bottom())));
}

// Leaves the label out: a neutral button may go down to 0 wide, a primary one to 236 + 6 + 6 =
// 248. The style elides a label that does not fit.
QSize WorkspaceButton::minimumSizeHint() const {
    const WorkspaceButtonStyle::Metrics metrics = WorkspaceButtonStyle::metrics(style_.kind());
    const QMarginsF m = style_.shadowMargins();
    return QSize(static_cast<int>(std::ceil(metrics.minimumWidth + m.left() + m.right())),
                 static_cast<int>(std::ceil(sizeHint().height())));
}

void WorkspaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, capsuleRect(), text(), isEnabled(), isDown(), hover_->opacity());
    WorkspaceFocusRing::paintIfFocused(painter, this, RoundedShape::capsule(capsuleRect()));
}

// The shadow margin and the corners outside the capsule's curve belong to the widget but do not
// press it.
bool WorkspaceButton::hitButton(const QPoint& pos) const {
    return RoundedShape::capsule(capsuleRect()).contains(QPointF(pos));
}

}  // namespace quorvane
