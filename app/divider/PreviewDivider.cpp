/*
 * Turns drags and accessibility requests into bounded widths for the resize callback, and hovering
 * or dragging into the handle's fade. A new width goes out through resizeTo and becomes the
 * divider's own only when setWidths brings it back. Each change in the fade state arrives at
 * animationChanged, which runs two timers: one repaints the handle frame by frame, the other ends
 * the animation. The handle is a separate widget beside the divider, so it has to be told of moves
 * and may be gone before the divider is.
 */
#include "PreviewDivider.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "AccessibilityPreferences.h"
#include "DividerHandleView.h"

namespace quorvane {

namespace {

// A steady clock, so a change of the system time can't make an animation jump or run backwards.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A slider for assistive technology: its name, its value in points, and the
// increase and decrease actions in steps of 24 points.
class PreviewDividerAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit PreviewDividerAccessible(PreviewDivider* divider)
        : QAccessibleWidget(divider, QAccessible::Slider) {}

    PreviewDivider* divider() const { return static_cast<PreviewDivider*>(object()); }

    // Qt finds the value methods through this cast; the base class alone would not hand out this
    // object's value interface.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QString::fromUtf8(PreviewDivider::kAccessibleName);
        if (t == QAccessible::Value) return divider()->accessibleValue();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 0; }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (name == increaseAction())
            divider()->resizeTo(divider()->columnWidth() + PreviewDivider::kAccessibilityStep);
        else if (name == decreaseAction())
            divider()->resizeTo(divider()->columnWidth() - PreviewDivider::kAccessibilityStep);
    }

    // Truncated as in accessibleValue, so the number and the text agree: 500.7 gives 500 in both.
    QVariant currentValue() const override { return std::trunc(divider()->columnWidth()); }
    void setCurrentValue(const QVariant& value) override { divider()->resizeTo(value.toDouble()); }
    QVariant maximumValue() const override { return divider()->maximum(); }
    QVariant minimumValue() const override { return divider()->minimum(); }
    QVariant minimumStepSize() const override { return PreviewDivider::kAccessibilityStep; }
};

QAccessibleInterface* dividerAccessible(const QString& className, QObject* object) {
    // Qt offers the factory other classes too, under their meta-object names, namespace included.
    // The name check is what makes the static_cast valid; null leaves the object to Qt's other
    // lookups.
    if (className == QLatin1String("quorvane::PreviewDivider") && object && object->isWidgetType())
        return new PreviewDividerAccessible(static_cast<PreviewDivider*>(object));
    return nullptr;
}

}  // namespace

PreviewDivider::PreviewDivider(double gap, std::function<void(double)> resize, QWidget* parent)
    : QWidget(parent), gap_(gap), resize_(std::move(resize)), clock_(monotonicSeconds) {
    // A function-local static, so the factory is installed once however many dividers are made.
    static const bool installed = [] {
        QAccessible::installFactory(dividerAccessible);
        return true;
    }();
    (void)installed;
    // Widget widths are whole numbers; rounding up keeps the strip at least as wide as the gap, so
    // 7.5 becomes 8.
    setFixedWidth(static_cast<int>(std::ceil(gap_)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
    setToolTip(QString::fromUtf8(kToolTip));
    setAccessibleName(QString::fromUtf8(kAccessibleName));

    frames_ = new QTimer(this);
    frames_->setInterval(kFrameMs);
    handle_ = new DividerHandleView(this);
    connect(frames_, &QTimer::timeout, handle_.data(), qOverload<>(&QWidget::update));
    hint_ = new QTimer(this);
    hint_->setSingleShot(true);
    connect(hint_, &QTimer::timeout, this, [this] { state_.endAnimation(hintStarted_); });
    connect(&state_, &DividerState::changed, this, &PreviewDivider::animationChanged);
    handle_->follow();
}

PreviewDivider::~PreviewDivider() {
    // The handle lives beside the divider, in its parent.
    delete handle_.data();
}

QSize PreviewDivider::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(gap_)), 0);
}

void PreviewDivider::setWidths(double width, double minimum, double maximum) {
    const bool valueChanged = width != width_;
    width_ = width;
    minimum_ = minimum;
    maximum_ = maximum;
    if (valueChanged) {
        // Sent after all three fields are stored, so a client that queries the divider in response
        // reads the new width and bounds. A change of the bounds alone sends nothing.
        QAccessibleValueChangeEvent event(this, std::trunc(width_));
        QAccessible::updateAccessibility(&event);
    }
}

double PreviewDivider::clamped(double width) const {
    // With crossed bounds 300 and 200, a width of 250 is raised to 300, then cut to 200.
    return std::min(std::max(width, minimum_), maximum_);
}

void PreviewDivider::resizeTo(double width) {
    // width_ is left alone here: it changes when the owner calls setWidths.
    if (resize_) resize_(clamped(width));
}

QString PreviewDivider::accessibleValue() const {
    return QString::asprintf("%lld", static_cast<long long>(std::trunc(width_))) + QStringLiteral(" 点");
}

bool PreviewDivider::isAnimating() const {
    return frames_->isActive();
}

void PreviewDivider::showHandle(bool show) {
    state_.showHandle(show, clock_(), AccessibilityPreferences::shared().reduceMotion());
}

void PreviewDivider::animationChanged() {
    // The hint task: ends each animation when its progress has reached its target,
    // so that frame-by-frame drawing stops.
    hint_->stop();
    // A start time means an animation has just begun or been reversed, so the one-shot timer is
    // set afresh for its full length. hintStarted_ lets endAnimation tell this animation from a
    // later one. When it ends, the state signals again without a start time, which stops the
    // frames.
    if (const auto started = state_.started()) {
        hintStarted_ = *started;
        const double seconds =
            state_.active() ? DividerState::kAppearSeconds : DividerState::kDisappearSeconds;
        hint_->start(static_cast<int>(std::ceil(seconds * 1000)));
        if (!frames_->isActive()) frames_->start();
    } else {
        frames_->stop();
    }
    // Also needed once the frames have stopped: this repaint draws the final state, and under
    // reduce motion it is the one that shows the switch.
    if (handle_) handle_->update();
}

void PreviewDivider::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    showHandle(true);
}

void PreviewDivider::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A drag keeps the handle shown outside the strip; the release then decides.
    if (!dragStart_) showHandle(false);
}

void PreviewDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global x, because the strip itself moves as the column is resized and local positions would
    // shift with it.
    dragStart_ = DragStart{event->globalPosition().x(), width_};
    showHandle(true);
    event->accept();
}

void PreviewDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_) return;
    // Measured from the press, not from the last move, so clamping at a bound leaves no
    // accumulated error. Pressed at x 800 with width 500, a pointer at 790 asks for 500 - (-10) =
    // 510.
    resizeTo(dragStart_->width - (event->globalPosition().x() - dragStart_->x));
    event->accept();
}

void PreviewDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragStart_ || event->button() != Qt::LeftButton) return;
    dragStart_.reset();
    // The pointer may have left during the drag, when leaveEvent doesn't hide the handle, so its
    // position is checked here.
    showHandle(rect().contains(event->position().toPoint()));
    event->accept();
}

void PreviewDivider::hideEvent(QHideEvent* event) {
    // A window that goes away during a drag ends it.
    dragStart_.reset();
    QWidget::hideEvent(event);
}

DividerHandleView* PreviewDivider::handle() const {
    return handle_.data();
}

DividerState::Progress PreviewDivider::progressNow() const {
    // Must use the clock that showHandle used, or the elapsed time would be meaningless.
    return state_.progress(clock_());
}

bool PreviewDivider::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Follows after the base class has handled the event. The null check covers a handle
            // already deleted with the parent.
            if (handle_) handle_->follow();
            break;
        default:
            break;
    }
    return handled;
}

}  // namespace quorvane
