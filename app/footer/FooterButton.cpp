/*
 * Puts one lead item, an icon or a spinner, in front of a capsule button's label and takes over
 * the painting when there is one. The spinner is a child widget that is shown, hidden and moved;
 * the icon and label are drawn in the paint event. The spinning flag and the text feed the size
 * hint as well as the painting, so each setter stores its value first and then asks for layout,
 * spinner position and repaint.
 */
#include "FooterButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"
#include "WorkspaceSpinner.h"

namespace quorvane {

FooterButton::FooterButton(const QString& text, WorkspaceButtonStyle::Kind kind, const QString& icon,
                           QWidget* parent)
    : WorkspaceButton(text, kind, parent), icon_(icon), spinner_(new WorkspaceSpinner(this)) {
    KitAccessibility::setDecorative(spinner_);
    // Clicks over the spinner reach the button beneath instead of stopping at the child.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FooterButton::setSpinning(bool on) {
    if (spinning_ == on) return;
    spinning_ = on;
    spinner_->setVisible(on);
    // A button with an icon keeps its width hint, since the spinner takes the same slot; one
    // without grows by 20 while spinning and shrinks back afterwards.
    updateGeometry();
    placeSpinner();
    update();
}

void FooterButton::setLabel(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    placeSpinner();
    update();
}

QSize FooterButton::sizeHint() const {
    QSize size = WorkspaceButton::sizeHint();
    if (hasLead()) size.rwidth() += static_cast<int>(std::ceil(kIconSize + kIconSpacing));
    return size;
}

void FooterButton::resizeEvent(QResizeEvent* event) {
    WorkspaceButton::resizeEvent(event);
    placeSpinner();
}

void FooterButton::placeSpinner() {
    const QRectF capsule = capsuleRect();
    const double padding = WorkspaceButtonStyle::metrics(kind()).horizontalPadding;
    const QSize size = spinner_->sizeHint();
    // Centres the spinner in the 14-wide slot; one 16 wide would start 1 to the left of it.
    spinner_->move(static_cast<int>(std::round(capsule.left() + padding + (kIconSize - size.width()) / 2)),
                   static_cast<int>(std::round(capsule.center().y() - size.height() / 2.0)));
}

void FooterButton::paintEvent(QPaintEvent*) {
    // Returns before a painter exists here, as Qt allows one active painter on a widget at a time.
    if (!hasLead()) {
        WorkspaceButton::paintEvent(nullptr);
        return;
    }
    QPainter painter(this);
    const QRectF capsule = capsuleRect();
    const WorkspaceButtonStyle& style = buttonStyle();
    const QPainterPath outline = RoundedShape::capsule(capsule);
    const QRectF layer = capsule.marginsAdded(style.shadowMargins()).adjusted(-2, -2, 2, 2);
    KitPainting::paintLayer(
        painter, layer, isDown() ? WorkspaceButtonStyle::kPressedOpacity : 1.0, [&](QPainter& p) {
            // The background alone, then the icon and the label, then the hover.
            style.paint(p, capsule, QString(), isEnabled(), false, 0.0);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            const QColor ink = WorkspaceButtonStyle::colors(kind(), isEnabled()).foreground.resolve();
            const double padding = WorkspaceButtonStyle::metrics(kind()).horizontalPadding;
            const QRectF inner = capsule.adjusted(padding, 0, -padding, 0);
            if (!spinning_ && !icon_.isEmpty()) {
                DesignIcon::paint(
                    p, QRectF(inner.left(), inner.center().y() - kIconSize / 2, kIconSize, kIconSize), icon_,
                    true, ink);
            }
            p.setFont(style.font());
            p.setPen(ink);
            // The label is centred in what remains right of the lead, not in the whole capsule. In
            // a capsule narrower than two paddings plus 20 this width is negative, hence the clamp
            // to zero below.
            const QRectF textRect = inner.adjusted(kIconSize + kIconSpacing, 0, 0, 0);
            const QString shown =
                QFontMetricsF(p.font()).elidedText(text(), Qt::ElideRight, std::max(0.0, textRect.width()));
            p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
            if (hover()->opacity() > 0.0) {
                QColor hoverInk = WorkspaceButtonStyle::hoverInk(kind()).resolve();
                hoverInk.setAlphaF(static_cast<float>(hoverInk.alphaF() * hover()->opacity()));
                p.fillPath(outline, hoverInk);
            }
        });
    // Drawn outside the layer, so the pressed opacity does not dim the ring.
    WorkspaceFocusRing::paintIfFocused(painter, this, outline);
}

}  // namespace quorvane
