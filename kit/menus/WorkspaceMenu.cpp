/*
 * Centres on the open or closed state held by popover_. Clicks, the list's exit and dismissal
 * callbacks and disabling the menu all write to that state, and presentedChanged answers by
 * showing or hiding the list. The list is created at the first opening and then reused, filled
 * again from items_ each time. It reports a choice as a position, which choose looks up in items_,
 * so setItems must keep both in step.
 */
#include "WorkspaceMenu.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"
#include "WorkspaceMenuList.h"
#include "WorkspaceMenuRules.h"
#include "WorkspacePopoverState.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

using R = WorkspaceMenuRules;

QFont faceFont() {
    return KitPainting::systemFont(R::kFaceFontSize, QFont::DemiBold);
}

// The gap between the face's bottom edge and the list's surface.
constexpr int kListGap = 4;

}  // namespace

WorkspaceMenu::WorkspaceMenu(const QString& title, std::optional<QString> label,
                             std::vector<WorkspaceMenuItem> items, std::optional<double> minimumWidth,
                             bool keepsOpen, QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      label_(std::move(label)),
      items_(std::move(items)),
      minimumWidth_(minimumWidth),
      keepsOpen_(keepsOpen),
      popover_(new WorkspacePopoverState(this)),
      hover_(new WorkspaceHover(this)) {
    KitAccessibility::install();
    // The button's own text mirrors title_, though paintEvent draws title_ itself; setTitle keeps
    // the two equal.
    setText(title_);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    WorkspaceFocusRing::watchFocus();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateAccessibility();
    // A click only flips the state; the connection below does the showing and hiding.
    connect(this, &QAbstractButton::clicked, this,
            [this] { popover_->setPresented(!popover_->isPresented()); });
    connect(popover_, &WorkspacePopoverState::isPresentedChanged, this, &WorkspaceMenu::presentedChanged);
}

WorkspaceMenu::~WorkspaceMenu() {
    // The list is created without a parent, so no widget deletes it for us. The QPointer is null
    // if it was never created or is already gone, and deleting null does nothing.
    delete list_.data();
}

void WorkspaceMenu::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    setText(title);
    updateAccessibility();
    // The width follows the title, so layouts must ask for the size again.
    updateGeometry();
    update();
}

void WorkspaceMenu::setItems(std::vector<WorkspaceMenuItem> items) {
    items_ = std::move(items);
    // An existing list takes the new rows at once, even while open; its size may change, so it is
    // centred under the face again.
    if (list_) {
        list_->setItems(items_);
        list_->adjustSize();
        placeList();
    }
}

double WorkspaceMenu::effectiveMinimumWidth() const {
    return R::face(label_.has_value(), minimumWidth_).minimumWidth;
}

QString WorkspaceMenu::chevronAsset() const {
    return R::face(label_.has_value(), minimumWidth_).chevron;
}

// A list that was created but is hidden counts as closed and gives null.
WorkspaceMenuList* WorkspaceMenu::list() const {
    return list_ && list_->isVisible() ? list_.data() : nullptr;
}

void WorkspaceMenu::updateAccessibility() {
    setAccessibleName(R::accessibleLabel(title_, label_));
    setAccessibleDescription(R::accessibleValue(title_, label_));
}

QSize WorkspaceMenu::sizeHint() const {
    const R::Face face = R::face(label_.has_value(), minimumWidth_);
    const QFontMetricsF fm(faceFont());
    // The text width is rounded up before the padding is worked in, so a fractional advance does
    // not cost the title its last pixels.
    const double width = R::faceWidth(std::ceil(fm.horizontalAdvance(title_)), face.minimumWidth);
    const double height = std::max(face.minimumHeight, std::ceil(std::max(fm.height(), R::kChevronSize)));
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void WorkspaceMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath capsule = RoundedShape::capsule(bounds);
    painter.fillPath(
        capsule,
        WorkspaceTheme::adaptiveColor(0xE4E7ED, 0x45474B).withOpacity(R::faceOpacity(isEnabled())).resolve());
    const QColor ink =
        (isEnabled() ? WorkspaceTheme::primaryText() : WorkspaceTheme::secondaryText()).resolve();
    // The face is laid out from the right: the chevron's place is fixed first and the title gets
    // what remains between the leading padding and the gap before it.
    const double chevronX = bounds.right() - R::kFaceTrailingPadding - R::kChevronSize;
    painter.setFont(faceFont());
    painter.setPen(ink);
    const QRectF textRect(R::kFaceLeadingPadding, 0, chevronX - R::kFaceSpacing - R::kFaceLeadingPadding,
                          bounds.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    DesignIcon::paint(
        painter,
        QRectF(chevronX, bounds.center().y() - R::kChevronSize / 2, R::kChevronSize, R::kChevronSize),
        chevronAsset(), true, ink);
    // Hover and focus ring are painted last so that they lie over the face, and both follow the
    // capsule's outline.
    hover_->paint(painter, capsule);
    WorkspaceFocusRing::paintIfFocused(painter, this, capsule);
}

bool WorkspaceMenu::hitButton(const QPoint& pos) const {
    // The widget is a rectangle, but its corners outside the capsule do not count as part of the
    // button.
    return RoundedShape::capsule(QRectF(rect())).contains(QPointF(pos));
}

void WorkspaceMenu::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Disabled while open: the list closes (becoming enabled opens nothing).
    if (event->type() == QEvent::EnabledChange && !isEnabled()) popover_->setPresented(false);
}

void WorkspaceMenu::presentedChanged(bool presented) {
    if (!presented) {
        // The list may already be hidden, as when the window system closed it and the state is
        // only catching up.
        if (list_ && list_->isVisible()) list_->hide();
        return;
    }
    // The state can be opened from outside through popover(), so a disabled menu turns it back
    // here. That calls this method again with false, which finds no visible list to hide.
    if (!isEnabled()) {
        popover_->setPresented(false);
        return;
    }
    if (!list_) {
        list_ = new WorkspaceMenuList(true, nullptr);
        list_->setAnchor(this);
        list_->onChoose = [this](int position) { choose(position); };
        list_->onExit = [this] { popover_->setPresented(false); };
        // Closed by the window system (a click outside): the state follows.
        connect(list_, &WorkspaceMenuList::dismissed, this, [this] { popover_->setPresented(false); });
    }
    // The order matters: the rows determine the size, the size determines the position, and focus
    // is given once the list is shown.
    list_->setItems(items_);
    list_->adjustSize();
    placeList();
    list_->show();
    list_->setFocusedOption(R::initialFocus(items_));
}

void WorkspaceMenu::placeList() {
    if (!list_) return;
    const QSize size = list_->sizeHint().expandedTo(list_->minimumSize());
    const QPoint faceBottom = mapToGlobal(QPoint(width() / 2, height()));
    // The list widget includes a shadow margin around its surface, so it is raised by that margin.
    // With the face's bottom at y 100, the visible surface starts at 104 and the widget itself
    // lies kShadowMargin higher.
    QPoint topLeft(faceBottom.x() - size.width() / 2,
                   faceBottom.y() + kListGap - WorkspaceMenuList::kShadowMargin);
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: on an area from 0 to 1919, a 200-wide
        // list can start at 1720 at most. The inner max keeps the upper bound from falling below
        // the lower one, which std::clamp requires; a list wider than the screen starts at the
        // left edge. Only x is limited.
        topLeft.setX(
            std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    list_->move(topLeft);
}

void WorkspaceMenu::choose(int position) {
    // Positions outside items_ and disabled rows are ignored, and the list stays as it is.
    if (position < 0 || position >= static_cast<int>(items_.size()) || !items_[position].isEnabled) return;
    // The action may change this menu's items: keep a copy.
    const std::function<void()> action = items_[position].action;
    // Closing comes before the action, so the action already finds the menu closed, and nothing in
    // this object is used after it has run. A row without an action still closes the list.
    if (!keepsOpen_) popover_->setPresented(false);
    if (action) action();
}

}  // namespace quorvane
