/*
 * A button whose click only flips state_; presentedChanged reacts to that state and shows or hides
 * the window. Closing from outside travels the other way: the window's dismissed signal resets the
 * state. The window and its content are created at the first opening and reused after that.
 * Painting is separate and takes its colour from the progress of the hover fade.
 */
#include "WorkspaceHelpButton.h"

#include <QPainter>

#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "TextInk.h"
#include "WorkspaceFocusRing.h"
#include "WorkspaceHover.h"
#include "WorkspacePopover.h"
#include "WorkspacePopoverState.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

// Blends each channel, alpha included, in a straight line: t 0 gives from, t 1 gives to, and an
// alpha going from 0.72 to 1 is 0.86 at t 0.5.
QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    QColor c;
    c.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
              lerp(from.alphaF(), to.alphaF()));
    return c;
}

}  // namespace

WorkspaceHelpButton::WorkspaceHelpButton(const QString& label, ContentFactory content, QWidget* parent)
    : QAbstractButton(parent),
      label_(label),
      content_(std::move(content)),
      state_(new WorkspacePopoverState(this)),
      // Only its timing is used: the fade of the icon's colour, as a 0 to 1 mix.
      hover_(new WorkspaceHover(this, WorkspaceTheme::primaryText(), 1.0)) {
    // There is no window yet; presentedChanged registers the real one when it creates it.
    KitAccessibility::setPopover(this, nullptr);
    setAttribute(Qt::WA_Hover);
    // The button takes the keyboard focus by Tab, not by a click.
    setFocusPolicy(Qt::TabFocus);
    WorkspaceFocusRing::watchFocus();
    setToolTip(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { state_->setPresented(!state_->isPresented()); });
    connect(state_, &WorkspacePopoverState::isPresentedChanged, this, &WorkspaceHelpButton::presentedChanged);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        // The pop-over's own labels in secondary ink follow the look too.
        if (popoverWindow_ && popoverWindow_->content()) restyleInk(popoverWindow_->content());
        update();
    });
}

WorkspaceHelpButton::~WorkspaceHelpButton() {
    // The QPointer is null if the window is already gone, and deleting null does nothing.
    delete popoverWindow_.data();
}

WorkspacePopover* WorkspaceHelpButton::shownPopover() const {
    return popoverWindow_ && popoverWindow_->isVisible() ? popoverWindow_.data() : nullptr;
}

bool WorkspaceHelpButton::isHovered() const {
    return WorkspaceHover::shown(isEnabled(), hover_->isHovering());
}

QColor WorkspaceHelpButton::iconColor() const {
    QColor resting = WorkspaceTheme::secondaryText().resolve();
    // The opacity multiplies the alpha the theme colour already has, so a translucent colour gets
    // fainter still.
    resting.setAlphaF(static_cast<float>(resting.alphaF() * kRestingOpacity));
    // Uses the fade's current value, not isHovered, so the colour passes through the steps in
    // between.
    return mix(resting, WorkspaceTheme::primaryText().resolve(), hover_->opacity());
}

void WorkspaceHelpButton::presentedChanged(bool presented) {
    if (!presented) {
        // After a dismissal the window may be hidden already when the state change arrives here,
        // so only a visible one is hidden.
        if (popoverWindow_ && popoverWindow_->isVisible()) popoverWindow_->hide();
        return;
    }
    if (!popoverWindow_) {
        popoverWindow_ = new WorkspacePopover(this);
        popoverWindow_->setAccessibleName(label_);
        // Runs once for each window made; an empty factory leaves the pop-over without content.
        if (content_) popoverWindow_->setContent(content_());
        KitAccessibility::setPopover(this, popoverWindow_);
        // Closed from outside (a click elsewhere, Esc): the state follows, so that
        // the next click opens it again.
        connect(popoverWindow_, &WorkspacePopover::dismissed, this, [this] {
            state_->setPresented(false);
            KitAccessibility::popoverShownChanged(this);
        });
    }
    popoverWindow_->present();
    KitAccessibility::popoverShownChanged(this);
}

void WorkspaceHelpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the icon: in the 22 × 26 frame the 16-point square starts at x 3 and y 5.
    const QRectF frame((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    DesignIcon::paint(painter, frame, QStringLiteral("help"), true, iconColor());
    // The lambda is called on the spot and passes its path, a rounded rectangle 1 point inside the
    // button's edge.
    WorkspaceFocusRing::paintIfFocused(painter, this, [&] {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        return ring;
    }());
}

}  // namespace quorvane
