/*
 * Wraps WorkspaceSwitchStyle in a checkable QAbstractButton, then paints the hover highlight and
 * focus ring over what the style draws. Text, checked and enabled state stay in the base class and
 * are read at each paint. labelSize() feeds both sizeHint() and trackRect(), which ties the
 * widget's size and its ring to the style's layout.
 */
#include "WorkspaceSwitch.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

WorkspaceSwitch::WorkspaceSwitch(const QString& label, WorkspaceSwitchStyle style, QWidget* parent)
    : QAbstractButton(parent),
      style_(style),
      hover_(new WorkspaceHover(this, WorkspaceTheme::primaryText(), WorkspaceSwitchStyle::kHoverStrength)) {
    setText(label);
    setCheckable(true);
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    WorkspaceFocusRing::watchFocus();
    // A trailing track needs spare width to move into, so only that style lets the layout widen
    // the switch.
    setSizePolicy(style.alignsTrailing() ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF WorkspaceSwitch::labelSize() const {
    // Has to match the measuring in WorkspaceSwitchStyle::paint(), same font and same rounding up,
    // or the focus ring would sit beside the drawn track.
    const QFontMetricsF fm(KitPainting::systemFont(style_.fontSize()));
    return {std::ceil(fm.horizontalAdvance(text())), std::ceil(fm.height())};
}

QRectF WorkspaceSwitch::trackRect() const {
    return style_.layout(QRectF(rect()), labelSize()).track;
}

QSize WorkspaceSwitch::sizeHint() const {
    const QSizeF natural = style_.naturalSize(labelSize());
    return QSize(static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height())));
}

void WorkspaceSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, QRectF(rect()), text(), isChecked(), isEnabled());
    hover_->paint(painter, WorkspaceShape::control().path(QRectF(rect())));
    WorkspaceFocusRing::paintIfFocused(painter, this, RoundedShape::capsule(trackRect()));
}

bool WorkspaceSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

}  // namespace quorvane
