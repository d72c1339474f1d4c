/*
 * Draws a PreviewDivider's handle in a separate widget laid over it. follow() copies the divider's
 * parent, position and visibility and has to be called again when these change; paintEvent() reads
 * the divider's progress at each paint, so no animation state is kept here.
 */
#include "DividerHandleView.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "PreviewDivider.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

const AdaptiveColor& handleColor() {
    static const AdaptiveColor color = WorkspaceTheme::adaptiveColor(0x525252, 0xC0FA3D);
    return color;
}

}  // namespace

DividerHandleView::DividerHandleView(PreviewDivider* divider) : QWidget(nullptr), divider_(divider) {
    // Mouse events pass through to the widgets beneath, so the overlay does not block dragging.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    KitAccessibility::setDecorative(this);
}

void DividerHandleView::follow() {
    if (!divider_) return;
    QWidget* parent = divider_->parentWidget();
    // setParent() hides a widget, so it runs only on a real change, and before setVisible() below.
    if (parentWidget() != parent) setParent(parent);
    if (!parent) return;
    const QRect d = divider_->geometry();
    // QRect::center() rounds down: a strip at 100, 20 wide, gives 109, and the added 1 makes it
    // 110, the true middle.
    setGeometry(d.center().x() + 1 - kWidth / 2, d.top(), kWidth, d.height());
    setVisible(divider_->isVisible());
    raise();
}

void DividerHandleView::paintEvent(QPaintEvent*) {
    if (!divider_) return;
    const DividerState::Progress p = divider_->progressNow();
    if (p.line <= 0 && p.arrows <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c = handleColor().resolve();
    const QRectF bounds(rect());
    const QPointF centre = bounds.center();

    // The line: 2 wide, 32 shorter than the strip, faded at both ends, growing
    // from its middle.
    const double height = std::max(0.0, bounds.height() - PreviewDivider::kLineInset) * p.line;
    if (height > 0) {
        const QRectF line(centre.x() - PreviewDivider::kLineWidth / 2, centre.y() - height / 2,
                          PreviewDivider::kLineWidth, height);
        QLinearGradient gradient(line.topLeft(), line.bottomLeft());
        // The same colour at zero alpha keeps the hue through the fade.
        QColor clear = c;
        clear.setAlphaF(0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(0.074, c);
        gradient.setColorAt(0.926, c);
        gradient.setColorAt(1, clear);
        painter.setOpacity(p.line);
        painter.fillPath(RoundedShape::capsule(line), gradient);
    }
    // The chevrons, sliding 3 points outwards while they fade in.
    if (p.arrows > 0) {
        // This replaces the line's opacity and does not multiply with it.
        painter.setOpacity(p.arrows);
        const double size = PreviewDivider::kChevronSize;
        // At p.arrows 0.5 each chevron sits 1.5 points inside its final place; at 1 the slide is
        // 0.
        const double slide = PreviewDivider::kChevronSlide * (1 - p.arrows);
        const double left = centre.x() - (2 * size + PreviewDivider::kChevronSpacing) / 2;
        const double top = centre.y() - size / 2;
        DesignIcon::paint(painter, QRectF(left + slide, top, size, size), QStringLiteral("chevron-left"),
                          true, c);
        DesignIcon::paint(painter,
                          QRectF(left + size + PreviewDivider::kChevronSpacing - slide, top, size, size),
                          QStringLiteral("chevron-right"), true, c);
    }
}

}  // namespace quorvane
