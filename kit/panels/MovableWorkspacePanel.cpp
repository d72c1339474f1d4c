/*
 * Keeps at most one current panel in step with an optional bound item. Setting the item runs
 * update(), which presents, keeps or dismisses; a filter on the host and its window runs it again
 * when they are shown. A dismissal goes through dismiss(), whose fade ends in tearDown() and then
 * finishDismissal(), while a close not started here enters through closedFromOutside(). Delayed
 * callbacks compare their own panel pointer with panel_, so those of a replaced panel do nothing.
 * While a panel is up, an application-wide filter keeps input away from the parent.
 */
#include "MovableWorkspacePanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "FloatingPanelMaterial.h"
#include "KitEasing.h"
#include "PanelGeometry.h"
#include "PanelInputRules.h"
#include "WorkspacePanelSize.h"
#include "WorkspacePanelTransition.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

// Not 0: a window at alpha 0 may be treated as hidden by the window system.
constexpr double kStartOpacity = 0.01;

bool isFilteredParentEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::KeyPress || type == QEvent::Wheel;
}

}  // namespace

// The host is watched for a move to another window, its window for being shown. A host that is
// itself the window is registered once.
MovableWorkspacePanel::MovableWorkspacePanel(QWidget* host, bool supportsFrameMaximizing, bool closesOnReturn,
                                             ContentFactory content)
    : QObject(host),
      host_(host),
      supportsFrameMaximizing_(supportsFrameMaximizing),
      closesOnReturn_(closesOnReturn),
      content_(std::move(content)) {
    if (host) {
        host->installEventFilter(this);
        watchedWindow_ = host->window();
        if (watchedWindow_ != host) watchedWindow_->installEventFilter(this);
    }
}

MovableWorkspacePanel::~MovableWorkspacePanel() {
    // The presenter goes away: the panel closes at once, the bindings stay.
    tearDown(false);
}

MovableWorkspacePanel::State MovableWorkspacePanel::state() const {
    if (!panel_) return State::Idle;
    return panel_->isDismissing() ? State::Dismissing : State::Shown;
}

WorkspacePanelSize* MovableWorkspacePanel::panelSize() const {
    return panel_ ? panel_->panelSize() : nullptr;
}

// Null for a hidden window as well as for a missing one, so update() leaves the item bound until
// the show event.
QWidget* MovableWorkspacePanel::parentWindow() const {
    if (!host_) return nullptr;
    QWidget* window = host_->window();
    return window && window->isVisible() ? window : nullptr;
}

// Listeners hear of the item before the panel is touched, and also when an equal item is set
// again.
void MovableWorkspacePanel::setItem(std::optional<WorkspacePanelItem> item) {
    item_ = std::move(item);
    emit itemChanged();
    update();
}

void MovableWorkspacePanel::setClosesOnReturn(bool on) {
    closesOnReturn_ = on;
    if (panel_) panel_->setClosesOnReturn(on);
}

void MovableWorkspacePanel::setDismissingBinding(bool on) {
    if (dismissingBinding_ == on) return;
    dismissingBinding_ = on;
    emit isDismissingChanged(on);
}

void MovableWorkspacePanel::update() {
    reduceMotion_ = AccessibilityPreferences::shared().reduceMotion();
    if (!item_) {
        dismiss();
        return;
    }
    // Only ids are compared: binding the same id with a new value neither rebuilds the content nor
    // stops a fade-out already running.
    if (presentedId_ && *presentedId_ == item_->id) return;
    if (QWidget* parent = parentWindow()) present(parent, *item_);
}

void MovableWorkspacePanel::present(QWidget* parent, const WorkspacePanelItem& item) {
    tearDown(false);  // an earlier panel goes without animation
    const bool reduceMotion = reduceMotion_;

    // The hosted view: the content over the floating panel surface, drawn in the
    // primary text colour.
    auto* hosted = new FloatingPanelMaterial();
    auto* layout = new QVBoxLayout(hosted);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<MovableWorkspacePanel> self(this);
    QPointer<WorkspacePanelWindow> panelRef;
    auto* window = new WorkspacePanelWindow(parent);
    panelRef = window;
    // Does nothing when called inside the content factory, because panel_ is still null there and
    // is set only near the end of the setup.
    const auto close = [self, panelRef] {
        // Only while this content's panel is still the presenter's panel.
        if (!self || !panelRef || self->panel_ != panelRef) return;
        self->requestDismissal();
    };
    QWidget* content = content_ ? content_(item, close) : nullptr;
    if (content) layout->addWidget(content);
    // Its own palette's text roles hold the look's primary text colour, set again
    // when the look changes while the panel shows.
    const auto ink = [hosted] {
        QPalette palette = hosted->palette();
        palette.setColor(QPalette::WindowText, WorkspaceTheme::primaryText().resolve());
        palette.setColor(QPalette::Text, WorkspaceTheme::primaryText().resolve());
        hosted->setPalette(palette);
    };
    ink();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, hosted, ink);

    // The content's natural size, before the panel exists.
    hosted->ensurePolished();
    layout->activate();
    QSize fitting = hosted->sizeHint();
    // Wrapping content can need more height than its hint: a hint of 300 x 100 whose height for
    // width 300 is 140 gives 300 x 140.
    if (hosted->hasHeightForWidth())
        fitting.setHeight(std::max(fitting.height(), hosted->heightForWidth(fitting.width())));
    const QRectF parentFrame(parent->frameGeometry());
    std::optional<QRectF> visible;
    if (QScreen* screen = parent->screen()) visible = QRectF(screen->availableGeometry());
    const PanelGeometry::Frames frames =
        PanelGeometry::initialFrames(parentFrame, visible, QSizeF(fitting), reduceMotion);

    auto* size = new WorkspacePanelSize(window);
    window->setClosesOnReturn(closesOnReturn_);
    window->setRequestDismissal([self] {
        if (self) self->requestDismissal();
    });
    window->setWindowOpacity(kStartOpacity);
    window->setMovableByBackground(!supportsFrameMaximizing_);
    auto* windowLayout = new QVBoxLayout(window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(hosted);
    window->setGeometry(frames.start.toRect());
    size->setWindow(window);
    window->setPanelSize(size);
    connect(window, &WorkspacePanelWindow::closing, this, &MovableWorkspacePanel::closedFromOutside);
    // Set before the filter is installed and the window shown, since the filter and the callbacks
    // look the panel up through panel_.
    panel_ = window;
    presentedId_ = item.id;

    installParentInputFilter();
    window->show();
    window->raise();
    window->activateWindow();

    // Fade in, sliding up when there is room.
    auto* group = new QParallelAnimationGroup(window);
    const int ms = KitEasing::milliseconds(WorkspacePanelTransition::duration(false, reduceMotion));
    auto* fade = new QPropertyAnimation(window, "windowOpacity", group);
    fade->setDuration(ms);
    fade->setEasingCurve(KitEasing::easeOut());
    fade->setStartValue(kStartOpacity);
    fade->setEndValue(1.0);
    group->addAnimation(fade);
    // With a target y of 300 and room below, the slide runs from 307 to 300. Under reduce motion,
    // or with the panel at the bottom of the area, the frames are equal and it only fades.
    if (frames.start != frames.target) {
        auto* slide = new QPropertyAnimation(window, "pos", group);
        slide->setDuration(ms);
        slide->setEasingCurve(KitEasing::easeOut());
        slide->setStartValue(frames.start.topLeft().toPoint());
        slide->setEndValue(frames.target.topLeft().toPoint());
        group->addAnimation(slide);
    }
    // Stopping the group early does not emit finished, so a panel dismissed while opening is not
    // activated again.
    connect(group, &QAbstractAnimation::finished, this, [self, panelRef] {
        if (self && panelRef && self->panel_ == panelRef) self->afterShown();
    });
    animation_ = group;
    group->start();
}

// A second try at the keyboard once the opening animation has ended, in case activation at show
// time did not take. It gives up when the application is in the background or when a window other
// than the parent is active, such as a dialog opened from the panel.
void MovableWorkspacePanel::afterShown() {
    WorkspacePanelWindow* panel = panel_;
    if (!panel || panel->isDismissing() || !panel->isVisible()) return;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    if (panel->isActiveWindow()) return;
    QWidget* active = QApplication::activeWindow();
    QWidget* parent = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
    if (active && active != parent) return;
    panel->activateWindow();
}

// The flag goes up before the fade starts, so listeners can follow the whole fade. A direct
// dismiss(), as for a cleared item, does not raise it.
void MovableWorkspacePanel::requestDismissal() {
    if (!panel_ || panel_->isDismissing()) return;
    setDismissingBinding(true);
    dismiss();
}

void MovableWorkspacePanel::dismiss() {
    WorkspacePanelWindow* panel = panel_;
    if (!panel || panel->isDismissing()) return;
    panel->beginDismissing();
    // Copied now, because tearDown() clears presentedId_ before finishDismissal() needs it.
    const std::optional<QString> dismissedId = presentedId_;
    if (animation_) animation_->stop();
    auto* group = new QParallelAnimationGroup(panel);
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", group);
    fade->setDuration(KitEasing::milliseconds(WorkspacePanelTransition::duration(true, reduceMotion_)));
    fade->setEasingCurve(KitEasing::easeIn());
    // Starts from the current opacity: a panel dismissed at 0.4 while still fading in goes from
    // 0.4 to 0 without a jump.
    fade->setStartValue(panel->windowOpacity());
    fade->setEndValue(0.0);
    group->addAnimation(fade);
    QPointer<MovableWorkspacePanel> self(this);
    QPointer<WorkspacePanelWindow> panelRef(panel);
    connect(group, &QAbstractAnimation::finished, this, [self, panelRef, dismissedId] {
        // A panel replaced meanwhile: nothing to do.
        if (!self || !panelRef || self->panel_ != panelRef) return;
        self->tearDown(true);
        self->finishDismissal(dismissedId);
    });
    animation_ = group;
    group->start();
}

void MovableWorkspacePanel::tearDown(bool restoringKeyWindow) {
    removeParentInputFilter();
    WorkspacePanelWindow* panel = panel_;
    if (!panel) return;
    // Disconnected before close(), or the presenter's own close would be handled as one from
    // outside.
    disconnect(panel, &WorkspacePanelWindow::closing, this, &MovableWorkspacePanel::closedFromOutside);
    QPointer<QWidget> parent = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
    // Worked out before hide(), which can itself change the active window.
    const bool restore = restoringKeyWindow && QGuiApplication::applicationState() == Qt::ApplicationActive &&
                         (panel->isActiveWindow() || !QApplication::activeWindow());
    // Cleared before the window is hidden and closed, so whatever those calls trigger finds no
    // current panel.
    panel_ = nullptr;
    presentedId_.reset();
    if (animation_) animation_->stop();
    panel->hide();
    panel->close();
    // Deferred, because this can run from the finished signal of an animation the panel owns.
    panel->deleteLater();
    if (restore && parent && parent->isVisible()) parent->activateWindow();
}

// Clears the item only if it is still the one dismissed. If "a" was dismissed and the caller has
// since bound "b" or nothing, the ids differ and no itemChanged is sent.
void MovableWorkspacePanel::finishDismissal(const std::optional<QString>& dismissedId) {
    const std::optional<QString> current = item_ ? std::optional<QString>(item_->id) : std::nullopt;
    if (current == dismissedId) {
        item_.reset();
        emit itemChanged();
    }
    setDismissingBinding(false);
}

// Handles a close that did not come from tearDown(): no fade, and the window is not hidden or
// closed a second time.
void MovableWorkspacePanel::closedFromOutside() {
    WorkspacePanelWindow* panel = panel_;
    if (!panel || sender() != panel) return;
    removeParentInputFilter();
    QWidget* parent = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
    if (panel->isActiveWindow() && parent && parent->isVisible()) parent->activateWindow();
    panel_ = nullptr;
    const std::optional<QString> closedId = presentedId_;
    presentedId_.reset();
    panel->deleteLater();
    QPointer<MovableWorkspacePanel> self(this);
    // Queued, so listeners to itemChanged run after the close has been handled. A panel presented
    // in between cancels this step.
    QMetaObject::invokeMethod(
        this,
        [self, closedId] {
            if (self && !self->panel_) self->finishDismissal(closedId);
        },
        Qt::QueuedConnection);
}

// Needs panel_ to be set, as the parent window is taken from it. A filter on the application
// catches input for the parent's child widgets without watching each one.
void MovableWorkspacePanel::installParentInputFilter() {
    if (parentFilterInstalled_) return;
    filteredParent_ = panel_ && panel_->parentWidget() ? panel_->parentWidget()->window() : nullptr;
    qApp->installEventFilter(this);
    parentFilterInstalled_ = true;
}

void MovableWorkspacePanel::removeParentInputFilter() {
    if (!parentFilterInstalled_) return;
    if (qApp) qApp->removeEventFilter(this);
    parentFilterInstalled_ = false;
    filteredParent_ = nullptr;
}

bool MovableWorkspacePanel::filterParentInput(QObject* watched, QEvent* event) {
    QWidget* parent = filteredParent_;
    bool belongsToParent = false;
    if (parent) {
        // Window-system input reaches the QWindow first and a widget afterwards, so both are
        // matched. Child widgets share the parent's window(), whereas a separate dialog has its
        // own and is not blocked.
        if (const auto* widget = qobject_cast<QWidget*>(watched))
            belongsToParent = widget->window() == parent;
        else if (const auto* window = qobject_cast<QWindow*>(watched))
            belongsToParent = window == parent->windowHandle();
    }
    PanelInputRules::PanelClick click;
    WorkspacePanelWindow* panel = panel_;
    if (panel && panel->owns(watched) && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        click.belongsToPanel = true;
        click.isLeftDoubleClick = mouse->button() == Qt::LeftButton;
        QPointF inPanel = mouse->position();
        // The position is relative to the widget hit: x 10 in a child whose left edge lies 200
        // into the panel becomes 210.
        if (const auto* widget = qobject_cast<QWidget*>(watched)) inPanel = widget->mapTo(panel, inPanel);
        click.x = inPanel.x();
        click.width = panel->width();
    }
    switch (PanelInputRules::parentOutcome(belongsToParent, supportsFrameMaximizing_, panel != nullptr,
                                           panel && panel->isDismissing(), click)) {
        case PanelInputRules::ParentOutcome::Pass:
            return false;
        case PanelInputRules::ParentOutcome::Drop:
            return true;
        case PanelInputRules::ParentOutcome::ToggleAndDrop:
            // The panel is not null here: this outcome is returned only when panelAlive was passed
            // as true.
            if (WorkspacePanelSize* size = panel->panelSize()) size->toggle();
            return true;
    }
    return false;
}

bool MovableWorkspacePanel::eventFilter(QObject* watched, QEvent* event) {
    if (parentFilterInstalled_ && isFilteredParentEvent(event->type()) && filterParentInput(watched, event))
        return true;
    // The parent made active (a click on it, its window manager) while a panel
    // shows: the keyboard goes back to the panel, as it is modal.
    if (parentFilterInstalled_ && event->type() == QEvent::WindowActivate && watched == filteredParent_ &&
        panel_ && !panel_->isDismissing()) {
        // Queued so the parent's own activation completes first; by then the panel may be gone or
        // fading, hence the second check.
        QPointer<WorkspacePanelWindow> panel = panel_;
        QMetaObject::invokeMethod(
            this,
            [panel] {
                if (panel && panel->isVisible() && !panel->isDismissing()) panel->activateWindow();
            },
            Qt::QueuedConnection);
    }
    // Moved into another window: watch that one instead.
    if (host_ && watched == host_ && event->type() == QEvent::ParentChange) {
        // A host that was its own window keeps its filter, as the host has to be watched whatever
        // window it is in.
        if (watchedWindow_ && watchedWindow_ != host_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = host_->window();
        if (watchedWindow_ != host_) watchedWindow_->installEventFilter(this);
    }
    // The host's window shown: a bound item waiting for a window is presented now.
    if (host_ && (watched == host_ || watched == host_->window()) && event->type() == QEvent::Show && item_ &&
        !panel_) {
        QPointer<MovableWorkspacePanel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->update();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
