/*
 * Shows a colour and lets the user choose another, without changing its own colour. A click runs
 * openDialog, an accepted colour passes through pick to the picked signal, and the swatch changes
 * only when the owner answers with setColor. The dialog pointer clears itself when the dialog is
 * deleted, which is how openDialog knows whether one is still open.
 */
#include "WorkspaceColorWell.h"

#include <QColorDialog>
#include <QPainter>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceButtonStyle.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

constexpr double kPadding = 8.0;
constexpr double kSwatchWidth = 38.0;
constexpr double kSwatchHeight = 17.0;

}  // namespace

WorkspaceColorWell::WorkspaceColorWell(const QString& accessibleLabel, QWidget* parent)
    : QAbstractButton(parent), hover_(new WorkspaceHover(this)) {
    setAccessibleName(accessibleLabel);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    WorkspaceFocusRing::watchFocus();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &WorkspaceColorWell::openDialog);
}

// Emits no signal, so an owner may call it from its picked handler without a loop. The spoken
// description follows the colour as #RRGGBB, without alpha.
void WorkspaceColorWell::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    setAccessibleDescription(color.name(QColor::HexRgb));
    update();
}

QSize WorkspaceColorWell::sizeHint() const {
    return QSize(static_cast<int>(kSwatchWidth + 2 * kPadding),
                 static_cast<int>(WorkspaceButtonStyle::controlHeight));
}

void WorkspaceColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath capsule = RoundedShape::capsule(bounds);
    painter.fillPath(capsule, WorkspaceTheme::controlFill().resolve());
    // Centred in the widget: at the hinted size of 54 by 29 the swatch starts at x = 27 - 19 = 8
    // and y = 14.5 - 8.5 = 6.
    const QRectF swatch(bounds.center().x() - kSwatchWidth / 2, bounds.center().y() - kSwatchHeight / 2,
                        kSwatchWidth, kSwatchHeight);
    const QPainterPath swatchShape = RoundedShape::continuousRect(swatch, 4.0);
    painter.fillPath(swatchShape, color_);
    KitPainting::strokeInside(painter,
                              RoundedShape::continuousRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 3.5),
                              WorkspaceTheme::hairline().resolve());
    KitPainting::strokeInside(painter, RoundedShape::capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)),
                              WorkspaceTheme::hairline().resolve());
    // Painted after the swatch, so the highlight tints the shown colour too while the pointer is
    // over the well.
    hover_->paint(painter, capsule);
    WorkspaceFocusRing::paintIfFocused(painter, this, capsule);
}

void WorkspaceColorWell::openDialog() {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    dialog_ = new QColorDialog(color_, window());
    // Closing the dialog either way deletes it, which nulls dialog_ and lets the next click build
    // a new one with the colour of that moment.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog_->setWindowTitle(accessibleName());
    connect(dialog_, &QColorDialog::colorSelected, this, &WorkspaceColorWell::pick);
    // Returns at once instead of blocking; the result arrives later through colorSelected, and a
    // cancelled dialog sends none.
    dialog_->open();
}

}  // namespace quorvane
