// The preview divider: its handle's animation as a function of time, the bounds
// of every width it sends, dragging, and what assistive technology reads and does.
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AccessibilityPreferences.h"
#include "DividerHandleView.h"
#include "DividerState.h"
#include "PreviewDivider.h"
#include "event_loop.h"

using namespace quorvane;

namespace {

// The time is passed in and no clock is read, so any moment of the animation can be checked
// exactly and without waiting.
void expectProgress(const DividerState& s, double t, double line, double arrows) {
    const auto p = s.progress(t);
    EXPECT_NEAR(line, p.line, 1e-9) << "line at " << t;
    EXPECT_NEAR(arrows, p.arrows, 1e-9) << "arrows at " << t;
}

// The easing curve that the expected values below are built from. It is slow at both ends and
// symmetric, so 0.5 gives 0.5.
double s(double p) {
    return DividerState::smoothstep(p);
}

// A divider in a window, reporting each width it sends (and taking it, as the
// window does).
struct Divider {
    QWidget window;
    PreviewDivider* divider;
    std::vector<double> sent;
    explicit Divider(double width = 500, double minimum = 352, double maximum = 700) {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        // The lambda reads the divider member only when a width is sent, after the assignment is
        // done. Setting the width back, as it does here, must not report a width again, or each
        // report would cause another.
        divider = new PreviewDivider(16, [this](double w) {
            sent.push_back(w);
            divider->setWidths(w, divider->minimum(), divider->maximum());
        });
        row->addWidget(divider);
        row->addStretch(1);
        divider->setWidths(width, minimum, maximum);
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

TEST(DividerStateTest, TheHandleGrowsThenItsChevronsFollow) {
    DividerState state;
    // A state that was never shown is hidden at any time.
    expectProgress(state, 5, 0, 0);
    state.showHandle(true, 10, false);
    expectProgress(state, 10, 0, 0);
    // Half way the line is half grown; the chevrons wait for it to pass 0.6.
    expectProgress(state, 10.09, 0.5, 0);
    // The line takes 0.18 s to grow. After 0.15 s it stands at s(0.833), about 0.926; the chevrons
    // use what lies above 0.6, scaled to 0..1, so they are at s(0.815), about 0.910.
    const double line = s(0.15 / 0.18);
    expectProgress(state, 10.15, line, s((line - 0.6) / 0.4));
    expectProgress(state, 10.18, 1, 1);
    expectProgress(state, 11, 1, 1);
    // Called with the time at which the animation began. Ending it clears the start but leaves the
    // handle fully shown at any later time.
    state.endAnimation(10);
    EXPECT_EQ(std::nullopt, state.started());
    expectProgress(state, 20, 1, 1);
}

TEST(DividerStateTest, HidingFadesTheChevronsFirstThenTheLine) {
    DividerState state;
    state.showHandle(true, 0, true);  // shown at once
    // Hiding starts at 1. The chevrons fade for 0.06 s, half gone at 1.03; only then does the line
    // fade, for 0.10 s, so it is half gone at 1.11 and away at 1.16.
    state.showHandle(false, 1, false);
    expectProgress(state, 1.03, 1, 1 - s(0.5));
    expectProgress(state, 1.06, 1, 0);
    expectProgress(state, 1.11, 1 - s(0.5), 0);
    expectProgress(state, 1.16, 0, 0);
}

TEST(DividerStateTest, LeavingSoonAfterEnteringFadesThePartLineWithoutWaiting) {
    DividerState state;
    state.showHandle(true, 0, false);
    state.showHandle(false, 0.05, false);
    // After 0.05 s the line has grown to s(0.278), about 0.19. That is below 0.6, so no chevrons
    // have appeared and there is nothing for the line to wait for: it fades over the whole 0.16 s,
    // and at 0.08 s half of the 0.19 is left.
    const double grown = s(0.05 / 0.18);
    EXPECT_NEAR(grown, state.initial().line, 1e-12);
    EXPECT_EQ(0, state.initial().arrows);
    expectProgress(state, 0.05 + 0.08, grown * (1 - s(0.5)), 0);
    expectProgress(state, 0.05 + 0.16, 0, 0);
    // Turning back mid-way continues from where it stands.
    state.showHandle(true, 0.13, false);
    EXPECT_NEAR(grown * (1 - s(0.5)), state.initial().line, 1e-12);
}

TEST(DividerStateTest, UnderReduceMotionTheHandleSwitchesAtOnce) {
    DividerState state;
    state.showHandle(true, 3, true);
    // No start time means that no animation is pending, so nothing has to be redrawn later; the
    // end values hold from the very moment of the call.
    EXPECT_EQ(std::nullopt, state.started());
    expectProgress(state, 3, 1, 1);
    state.showHandle(false, 4, true);
    expectProgress(state, 4, 0, 0);
}

TEST(PreviewDividerTest, EveryWidthIsBoundedAndTheMaximumWinsWhenTheBoundsCross) {
    Divider d;
    EXPECT_EQ(352, d.divider->clamped(100));
    EXPECT_EQ(700, d.divider->clamped(9000));
    EXPECT_EQ(500, d.divider->clamped(500));
    // With the maximum below the minimum the order of the two limits decides: 100 is first raised
    // to 352, then cut to 340. The other way round the result would be 352.
    d.divider->setWidths(352, 352, 340);
    EXPECT_EQ(340, d.divider->clamped(100));
    EXPECT_EQ(340, d.divider->clamped(352));
    EXPECT_EQ(340, d.divider->clamped(1000));
}

TEST(PreviewDividerTest, DraggingLeftWidensTheColumnByTheDistanceWithinTheBounds) {
    Divider d;
    // The distances are measured from the point of the press, and the column lies to the right, so
    // moving left by 100 gives 500 + 100 = 600.
    const QPoint middle = d.divider->rect().center();
    QTest::mousePress(d.divider, Qt::LeftButton, {}, middle);
    QTest::mouseMove(d.divider, middle - QPoint(100, 0));
    ASSERT_FALSE(d.sent.empty());
    EXPECT_EQ(600, d.sent.back());
    // The width at the start of the drag counts, not the widths sent since.
    QTest::mouseMove(d.divider, middle - QPoint(150, 0));
    // The callback has set the width to 600 by now. Counting from that would give 750, cut to 700;
    // counting from the start gives 500 + 150.
    EXPECT_EQ(650, d.sent.back());
    QTest::mouseMove(d.divider, middle - QPoint(400, 0));
    // 500 + 400 = 900 is cut to the maximum, and the move to the other side, 500 - 600 = -100, is
    // raised to the minimum. The drag goes on after hitting a bound.
    EXPECT_EQ(700, d.sent.back());
    QTest::mouseMove(d.divider, middle + QPoint(600, 0));
    EXPECT_EQ(352, d.sent.back());
    QTest::mouseRelease(d.divider, Qt::LeftButton, {}, middle + QPoint(600, 0));
    EXPECT_FALSE(d.divider->isDragging());
    // Released outside the strip: the handle goes.
    EXPECT_FALSE(d.divider->state().active());
}

TEST(PreviewDividerTest, AssistiveTechnologyReadsPointsAndStepsBy24) {
    Divider d;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(d.divider);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(QAccessible::Slider, a->role());
    EXPECT_EQ("预览区域宽度", a->text(QAccessible::Name));
    EXPECT_EQ("500 点", a->text(QAccessible::Value));
    ASSERT_NE(nullptr, a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // One step reports one width. It goes through the same callback as a drag, so whoever owns the
    // width needs no second path for assistive technology.
    ASSERT_EQ(1u, d.sent.size());
    EXPECT_EQ(524, d.sent.back());
    EXPECT_EQ("524 点", a->text(QAccessible::Value));
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(500, d.sent.back());
    // At the bound the step stops there.
    d.divider->setWidths(690, 352, 700);
    // 690 + 24 would be 714. The step still counts, but is shortened to reach the bound and not
    // dropped.
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(700, d.sent.back());
    ASSERT_NE(nullptr, a->valueInterface());
    EXPECT_EQ(700, a->valueInterface()->currentValue().toDouble());
    // A fraction is cut off in the value.
    d.divider->setWidths(431.8, 352, 700);
    EXPECT_EQ("431 点", a->text(QAccessible::Value));
    EXPECT_EQ("左右拖动，调整预览区域宽度", d.divider->toolTip());
}

TEST(PreviewDividerTest, TheHandleIsRedrawnOnlyWhileItsAnimationRuns) {
    // The preference is shared by the whole program, so a test sets the value it needs first and
    // puts it back at the end; otherwise the outcome would depend on which test ran before.
    AccessibilityPreferences::shared().setReduceMotion(false);
    Divider d;
    EXPECT_FALSE(d.divider->isAnimating());
    // The event is sent directly to the widget, so the test doesn't depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
    QApplication::sendEvent(d.divider, &enter);
    EXPECT_TRUE(d.divider->state().active());
    EXPECT_TRUE(d.divider->isAnimating());
    // The animation runs on the real clock here, so its end has to be waited for. When it ends it
    // clears its start time, which stops the redrawing.
    ASSERT_TRUE(qvtest::runUntil([&] { return !d.divider->isAnimating(); }));
    EXPECT_EQ(std::nullopt, d.divider->state().started());
    const auto shown = d.divider->progressNow();
    EXPECT_EQ(1, shown.line);
    EXPECT_EQ(1, shown.arrows);
    // The handle lies over the strip and wider than it, and takes no clicks.
    DividerHandleView* handle = d.divider->handle();
    EXPECT_EQ(d.divider->geometry().center().x(), handle->geometry().center().x());
    EXPECT_GT(handle->width(), d.divider->width());
    EXPECT_TRUE(handle->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Switched on while the handle is shown: the next change already obeys it, so the handle is
    // gone straight after the event, without any waiting.
    AccessibilityPreferences::shared().setReduceMotion(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(d.divider, &leave);
    EXPECT_FALSE(d.divider->isAnimating());
    EXPECT_EQ(0, d.divider->progressNow().line);
    AccessibilityPreferences::shared().setReduceMotion(false);
}

TEST(PreviewDividerTest, LeavingTheStripWhileDraggingKeepsTheHandle) {
    AccessibilityPreferences::shared().setReduceMotion(true);
    Divider d;
    const QPoint middle = d.divider->rect().center();
    QTest::mousePress(d.divider, Qt::LeftButton, {}, middle);
    // A fast drag easily leaves the narrow strip. If that hid the handle, it would vanish under
    // the user's hand, so the decision waits for the release.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(d.divider, &leave);
    EXPECT_TRUE(d.divider->state().active());
    QTest::mouseRelease(d.divider, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(d.divider->state().active());  // released inside: still shown
    AccessibilityPreferences::shared().setReduceMotion(false);
}
