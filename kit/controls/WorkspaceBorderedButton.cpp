/*
 * Draws a fixed-size push button from theme colours and rounded shapes, borrowing only the pressed
 * opacity from WorkspaceButtonStyle. The title goes from the constructor into QAbstractButton, and
 * sizeHint and paintEvent both read it back through text(). The hover object tracks the pointer
 * and holds the fade, and paintEvent has it paint over the title.
 */
#include "WorkspaceBorderedButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceButtonStyle.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

constexpr double kFontSize = 13.0;
constexpr double kPadding = 12.0;
constexpr double kHeight = 24.0;

}  // namespace

WorkspaceBorderedButton::WorkspaceBorderedButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), hover_(new WorkspaceHover(this)) {
    setText(title);
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    WorkspaceFocusRing::watchFocus();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WorkspaceBorderedButton::sizeHint() const {
    // Measured with the font that paintEvent sets, because the widget's own font() is not used. A
    // title 61.3 wide gives 61.3 + 24 = 85.3, rounded up to 86 so that the text is not cut.
    const QFontMetricsF fm(KitPainting::systemFont(kFontSize));
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 2 * kPadding)),
                 static_cast<int>(kHeight));
}

void WorkspaceBorderedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    const QPainterPath shape = RoundedShape::continuousRect(bounds, kCornerRadius);
    KitPainting::paintLayer(
        painter, bounds, isDown() ? WorkspaceButtonStyle::kPressedOpacity : 1.0, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape, WorkspaceTheme::controlFill().resolve());
            KitPainting::strokeInside(
                p, RoundedShape::continuousRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5),
                WorkspaceTheme::hairline().resolve());
            p.setFont(KitPainting::systemFont(kFontSize));
            p.setPen(
                (isEnabled() ? WorkspaceTheme::primaryText() : WorkspaceTheme::secondaryText()).resolve());
            p.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
            hover_->paint(p, shape);
        });
    // Painted after the layer is finished, so a pressed button keeps its ring at full strength.
    WorkspaceFocusRing::paintIfFocused(painter, this, shape);
}

}  // namespace quorvane
