/*
 * Turns a vector of menu items into a column of row widgets and keeps one focus position over
 * them. setItems updates or rebuilds the rows, then re-applies focus and width. Arrow keys,
 * setFocusedOption and keyboard focus arriving at a row all end up in focused_, while clicks and
 * Return both pass through choose. items_ and rows_ run in parallel, so a row's position is its
 * index in both. The list does not run an item's action or close itself on Esc; it reports through
 * onChoose and onExit and leaves both to whoever set them.
 */
#include "WorkspaceMenuList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "KitAccessibility.h"
#include "KitPainting.h"
#include "RoundedShape.h"
#include "WindowShape.h"
#include "WorkspaceMenuRow.h"
#include "WorkspaceMenuRules.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

using R = WorkspaceMenuRules;
constexpr double kSurfaceRadius = 12.0;

}  // namespace

WorkspaceMenuList::WorkspaceMenuList(bool popup, QWidget* parent) : QWidget(parent) {
    KitAccessibility::install();
    if (popup) {
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        // Clear around the surface: translucent where windows are composited (the
        // shadow shows then), else cut to the surface.
        translucent_ = WindowShape::prepare(this);
    }
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // Shadow room plus list padding: 12 + 6 = 18 points on each side, so the rows start inside the
    // surface that surfaceRect describes.
    const int m = kShadowMargin + static_cast<int>(R::kListPadding);
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(static_cast<int>(R::kListSpacing));
    // The widget follows its layout's size hint, so a change in the rows resizes the list without
    // an explicit resize.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    updateWidth();
}

void WorkspaceMenuList::setItems(const std::vector<WorkspaceMenuItem>& items) {
    // With an equal count the row widgets stay and just take new values, so a refresh set off by a
    // row's own click leaves that row in place.
    const bool sameCount = items.size() == items_.size();
    items_ = items;
    if (sameCount) {
        for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->setItem(items_[i]);
    } else {
        rebuildRows();
    }
    // Checked after the rows are updated, because rowCount reads rows_.
    if (focused_ && *focused_ >= rowCount()) focused_.reset();
    // Re-applied even when the position is unchanged: rebuilt rows start without the focused look,
    // and a kept row may have become disabled.
    setFocusedOption(focused_);
    updateWidth();
}

void WorkspaceMenuList::rebuildRows() {
    auto* box = static_cast<QVBoxLayout*>(layout());
    // A row may be the sender of the click that led here: let it go later.
    for (WorkspaceMenuRow* r : rows_) {
        box->removeWidget(r);
        r->hide();
        // The old row lives on until the event loop deletes it; without this its late signals
        // would reach the list with an outdated position.
        r->disconnect(this);
        r->deleteLater();
    }
    rows_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto* r = new WorkspaceMenuRow(static_cast<int>(i), items_[i], this);
        // Focus that reaches a row through the focus chain only updates the state here, since the
        // row already has keyboard focus. When setFocusedOption moved the focus itself, focused_
        // already equals position and the echo stops at the first check.
        connect(r, &WorkspaceMenuRow::focusTaken, this, [this](int position) {
            if (focused_ == position) return;
            focused_ = position;
            for (WorkspaceMenuRow* other : rows_) other->setFocusedRow(other->position() == position);
        });
        connect(r, &QAbstractButton::clicked, this, [this, i] { choose(static_cast<int>(i)); });
        box->addWidget(r);
        rows_.push_back(r);
    }
}

// Gives all rows one width, taken from the widest. A widest row of 100 gives a list of 148 (112
// raised to the minimum) and rows of 148 - 12 = 136; a widest row of 400 gives 300 and 288, and
// the row then shortens its title.
void WorkspaceMenuList::updateWidth() {
    double widest = 0;
    for (WorkspaceMenuRow* r : rows_) widest = std::max(widest, r->naturalWidth());
    const int inner = static_cast<int>(std::ceil(R::listWidth(widest) - 2 * R::kListPadding));
    for (WorkspaceMenuRow* r : rows_) r->setFixedWidth(inner);
    // An empty list still has its minimum width.
    setMinimumWidth(static_cast<int>(R::listWidth(widest)) + 2 * kShadowMargin);
    // Applies the layout now, so the new size holds when this returns and not at a later layout
    // event.
    if (layout()) layout()->activate();
}

WorkspaceMenuRow* WorkspaceMenuList::row(int position) const {
    if (position < 0 || position >= rowCount()) return nullptr;
    return rows_[position];
}

// Accepts a disabled row's position too: that row gets the state but cannot take keyboard focus,
// so a visible list takes the focus itself and keeps receiving the arrow keys. A position out of
// range counts as none.
void WorkspaceMenuList::setFocusedOption(std::optional<int> position) {
    if (position && (*position < 0 || *position >= rowCount())) position.reset();
    focused_ = position;
    for (WorkspaceMenuRow* r : rows_) r->setFocusedRow(position && r->position() == *position);
    if (position && rows_[*position]->isEnabled())
        rows_[*position]->setFocus(Qt::OtherFocusReason);
    else if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

QRectF WorkspaceMenuList::surfaceRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void WorkspaceMenuList::choose(int position) {
    // A click cannot come from a disabled row, but Return can arrive while focused_ names one, so
    // the enabled state is checked here for both.
    if (position < 0 || position >= rowCount() || !items_[position].isEnabled) return;
    if (onChoose) onChoose(position);
}

void WorkspaceMenuList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    const QPainterPath shape = RoundedShape::continuousRect(surface, kSurfaceRadius);
    // A popup that is not translucent is cut to its surface, which leaves no area for a shadow; an
    // embedded list draws it over its parent.
    if (translucent_ || !isWindow())
        KitPainting::paintShadow(painter, shape, QColor(0, 0, 0, 46), 18.0, 0.0, 4.0);
    painter.fillPath(shape, WorkspaceTheme::solidSurface().resolve());
    KitPainting::strokeInside(
        painter, RoundedShape::continuousRect(surface.adjusted(0.5, 0.5, -0.5, -0.5), kSurfaceRadius - 0.5),
        WorkspaceTheme::hairline().resolve());
}

void WorkspaceMenuList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's shape depends on its size, so it is fitted again after each resize; a child
    // widget has no window to cut.
    if (isWindow()) WindowShape::fit(this, RoundedShape::continuousRect(surfaceRect(), kSurfaceRadius));
}

// Also receives the keys that a focused row ignores, because Qt passes an ignored key event on to
// the parent widget.
void WorkspaceMenuList::keyPressEvent(QKeyEvent* event) {
    std::optional<R::Direction> direction;
    switch (event->key()) {
        case Qt::Key_Up:
            direction = R::Direction::Up;
            break;
        case Qt::Key_Down:
            direction = R::Direction::Down;
            break;
        case Qt::Key_Left:
            direction = R::Direction::Left;
            break;
        case Qt::Key_Right:
            direction = R::Direction::Right;
            break;
        case Qt::Key_Escape:
            if (onExit) onExit();
            // Returns without the base handler, which would close a popup on Esc by itself; the
            // decision stays with onExit.
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (focused_) choose(*focused_);
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // None means "no change" here. Passing it on to setFocusedOption would clear the focus at the
    // ends of the list.
    if (const std::optional<int> next = R::movedFocus(focused_, *direction, items_)) setFocusedOption(next);
}

void WorkspaceMenuList::mousePressEvent(QMouseEvent* event) {
    if (isWindow() && anchor_ && !rect().contains(event->position().toPoint())) {
        const QPoint onAnchor = anchor_->mapFromGlobal(event->globalPosition().toPoint());
        // Must be set before the base handler below, which closes the popup on an outside press;
        // Qt looks at the attribute when deciding whether to replay that press to the widget
        // underneath.
        if (anchor_->rect().contains(onAnchor)) setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

void WorkspaceMenuList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Runs for a hide asked for in code as well as for a click outside, so receivers hear of both.
    // An embedded list stays silent.
    if (isWindow()) emit dismissed();
}

}  // namespace quorvane
