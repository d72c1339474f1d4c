/*
 * Draws one menu row and passes its input on to the list that owns it. Item values enter through
 * the constructor or setItem and are copied to the button's properties by applyItem; the focused
 * look comes separately, through setFocusedRow. Both paths, and painting, derive the appearance
 * from R::rowLook with the same three flags. Keyboard focus is reported with focusTaken, and
 * navigation keys are left for the parent.
 */
#include "WorkspaceMenuRow.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "RecommendationBadge.h"
#include "WorkspaceHover.h"
#include "WorkspaceMenuRules.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

using R = WorkspaceMenuRules;

// Shared by naturalWidth and paintEvent: if they measured with different fonts, a row given its
// natural width could cut its title.
QFont rowFont() {
    return KitPainting::systemFont(R::kRowFontSize, QFont::Medium);
}

}  // namespace

WorkspaceMenuRow::WorkspaceMenuRow(int position, const WorkspaceMenuItem& item, QWidget* parent)
    : QAbstractButton(parent), position_(position), item_(item), hover_(new WorkspaceHover(this)) {
    KitAccessibility::install();
    // Makes Qt repaint the row when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    // Without this setChecked has no effect, and applyItem could not show the selected state.
    setCheckable(true);
    // Keyboard focus comes from the list's focus state and the focus chain; a
    // click chooses the row without moving the focus.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(static_cast<int>(R::kRowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyItem();
}

void WorkspaceMenuRow::setItem(const WorkspaceMenuItem& item) {
    item_ = item;
    applyItem();
    // The size hint depends on the title and the badge, so the layout has to ask for it again.
    updateGeometry();
}

void WorkspaceMenuRow::applyItem() {
    setText(item_.title);
    setAccessibleName(item_.title);
    setChecked(item_.isSelected);
    setEnabled(item_.isEnabled);
    setToolTip(R::helpText(item_.isEnabled));
    // Hover strength depends on the focus as well as on the item, so setFocusedRow repeats this
    // call; a change to one belongs in the other.
    hover_->setStrength(R::rowLook(item_.isEnabled, focused_, item_.isSelected).hoverStrength);
    update();
}

void WorkspaceMenuRow::setFocusedRow(bool focused) {
    // The list calls this on all its rows for each move, so this check limits the repaint to the
    // rows whose state changes.
    if (focused == focused_) return;
    focused_ = focused;
    hover_->setStrength(R::rowLook(item_.isEnabled, focused_, item_.isSelected).hoverStrength);
    update();
}

// The check mark's place counts even when the row is not selected. A title 60 points wide needs 8
// + 12 + 8 + 60 + 8 = 96; a recommended row adds 4 and the badge's width.
double WorkspaceMenuRow::naturalWidth() const {
    const QFontMetricsF fm(rowFont());
    double w =
        R::kRowPadding + R::kChevronSize + R::kRowSpacing + std::ceil(fm.horizontalAdvance(item_.title));
    if (item_.isRecommended) w += R::kRowTitleSpacing + RecommendationBadge::naturalSize().width();
    return w + R::kRowPadding;
}

QSize WorkspaceMenuRow::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(naturalWidth())), static_cast<int>(R::kRowHeight));
}

void WorkspaceMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const R::RowLook look = R::rowLook(item_.isEnabled, focused_, item_.isSelected);
    const QRectF bounds(rect());
    const QPainterPath outline = WorkspaceShape::control().path(bounds);
    KitPainting::paintLayer(painter, bounds, look.opacity, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        if (look.background > 0.0)
            p.fillPath(outline, WorkspaceTheme::primaryText().withOpacity(look.background).resolve());
        const QColor ink = WorkspaceTheme::primaryText().resolve();
        double x = R::kRowPadding;
        const double centre = bounds.center().y();
        if (item_.isSelected)
            DesignIcon::paint(p, QRectF(x, centre - R::kChevronSize / 2, R::kChevronSize, R::kChevronSize),
                              QStringLiteral("checkmark"), true, ink);
        // Advances whether or not a check mark was drawn, which keeps the titles of all rows in
        // line.
        x += R::kChevronSize + R::kRowSpacing;
        const QFontMetricsF fm(rowFont());
        double room = bounds.width() - R::kRowPadding - x;
        const double badge =
            item_.isRecommended ? R::kRowTitleSpacing + RecommendationBadge::naturalSize().width() : 0;
        // The badge keeps its full width and the title gives way. In a row 136 wide x is 28, so
        // room is 100; a badge 30 wide takes 34 with its gap and leaves 66 for the text. The lower
        // bound of 0 covers a row too narrow for even the badge.
        const double textRoom = std::max(0.0, room - badge);
        const QString shown = fm.elidedText(item_.title, Qt::ElideRight, textRoom);
        // The width of the text as shown, not of the room, so the badge follows directly after a
        // short title.
        const double textWidth = std::min(textRoom, std::ceil(fm.horizontalAdvance(shown)));
        p.setFont(rowFont());
        p.setPen(ink);
        p.drawText(QRectF(x, 0, textWidth + 1, bounds.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (item_.isRecommended) {
            const QSizeF size = RecommendationBadge::naturalSize();
            RecommendationBadge::paint(
                p, QPointF(x + textWidth + R::kRowTitleSpacing, centre - size.height() / 2));
        }
    });
    // Painted after the layer and outside it, so look.opacity does not apply to the hover;
    // rowLook's hoverStrength sets it alone.
    hover_->paint(painter, outline);
}

void WorkspaceMenuRow::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Sent for each gain of focus, including one the list caused with setFocus; the list drops the
    // repeat.
    emit focusTaken(position_);
}

// Ignored keys travel up to the list. The base button would handle arrow keys itself and bypass
// the rule that steps over disabled rows. Space takes the default path and clicks the row.
void WorkspaceMenuRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Moves, exit and activation are the list's.
            event->ignore();
            return;
        default:
            QAbstractButton::keyPressEvent(event);
    }
}

}  // namespace quorvane
