// The floating panel presenter, its header and the message panel, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "MovableWorkspacePanel.h"
#include "PanelWindowButton.h"
#include "PanelWindowButtonStyle.h"
#include "WindowDragArea.h"
#include "WorkspaceButton.h"
#include "WorkspaceMessagePanel.h"
#include "WorkspacePanelHeader.h"
#include "WorkspacePanelSize.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceTheme.h"
#include "kit_test_support.h"

using namespace quorvane;
using State = MovableWorkspacePanel::State;
using qvtest::waitUntil;

namespace {

// A parent window with a button, and a presenter whose content is a header and a
// label (or whatever the test builds).
class PanelFixture : public ::testing::Test {
  protected:
    // Each test starts with a plain presenter. A test that needs other options or content calls
    // build again, which replaces window, button and presenter.
    void SetUp() override { build(false, false); }

    void build(bool maximizing, bool closesOnReturn,
               MovableWorkspacePanel::ContentFactory factory = nullptr) {
        // The old presenter goes first because it was made for the old window, which the next line
        // deletes.
        presenter.reset();
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 640, 480);
        auto* layout = new QVBoxLayout(window.get());
        button = new QPushButton("开始");
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++parentClicks; });
        // Without a factory of its own a test gets a header and a label. Tests with their own
        // factory do not update contentBuilds or closeAction.
        if (!factory)
            factory = [this](const WorkspacePanelItem& item, std::function<void()> close) -> QWidget* {
                // Counts how often content is made, which is how a test tells a panel left alone
                // from one that was replaced.
                ++contentBuilds;
                // Kept so that a test can dismiss the panel the way its content would, without
                // having to find the close button.
                closeAction = close;
                // Returned without a parent. It ends up inside the panel, where the tests find the
                // header by searching the panel's children.
                auto* content = new QWidget();
                auto* l = new QVBoxLayout(content);
                l->addWidget(new WorkspacePanelHeader(item.value.toString(), true, std::nullopt, close));
                auto* body = new QLabel("内容");
                body->setMinimumSize(300, 160);
                l->addWidget(body);
                return content;
            };
        presenter =
            std::make_unique<MovableWorkspacePanel>(window.get(), maximizing, closesOnReturn, factory);
        window->show();
        // The parent is made active up front, because the Esc test later waits for activation to
        // return to it.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        // Same order as in build: the presenter before the window it belongs to, and then whatever
        // events are still queued.
        presenter.reset();
        window.reset();
        QApplication::processEvents();
    }

    bool shown() {
        // The state is tested first, so the panel is looked at only once there is one to show.
        // This does not wait for the fade-in: a shown panel can still be nearly transparent.
        return waitUntil(
            [&] { return presenter->state() == State::Shown && presenter->panel()->isVisible(); });
    }
    bool idle() {
        return waitUntil([&] { return presenter->state() == State::Idle; });
    }
    void keyToPanel(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        // The key goes to the focused child if there is one, as real typing would, so the content
        // gets its chance before the panel. Call this only while a panel exists.
        QWidget* target =
            presenter->panel()->focusWidget() ? presenter->panel()->focusWidget() : presenter->panel();
        QTest::keyClick(target, key, mods);
    }

    // Reduced motion does not make dismissal instant: the state still passes through Dismissing,
    // which is why tests wait with idle().
    qvtest::KitScope scope{Appearance::Light, /*reduceMotion=*/true};
    std::unique_ptr<QWidget> window;
    QPushButton* button = nullptr;
    std::unique_ptr<MovableWorkspacePanel> presenter;
    int parentClicks = 0;
    int contentBuilds = 0;
    std::function<void()> closeAction;
};

}  // namespace

TEST_F(PanelFixture, EscClosesAndClearsTheBindingAfterTheFade) {
    int dismissingChanges = 0;
    QObject::connect(presenter.get(), &MovableWorkspacePanel::isDismissingChanged,
                     [&] { ++dismissingChanges; });
    // The first field is the identity, the second the value that the factory turns into the
    // header's title.
    presenter->setItem(WorkspacePanelItem{"a", "历史记录"});
    ASSERT_TRUE(shown());
    EXPECT_EQ(presenter->panel()->parentWidget(), window.get());
    EXPECT_TRUE(presenter->panel()->windowFlags() & Qt::FramelessWindowHint);
    // Centred on the parent.
    EXPECT_NEAR(presenter->panel()->geometry().center().x(), window->frameGeometry().center().x(), 1);

    // Shift-Esc goes to normal handling; Esc dismisses.
    keyToPanel(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(presenter->state(), State::Shown);
    keyToPanel(Qt::Key_Escape);
    // The state changes within the key press, while the panel and its item stay until the fade
    // ends.
    EXPECT_EQ(presenter->state(), State::Dismissing);
    EXPECT_TRUE(presenter->isDismissing());
    ASSERT_TRUE(presenter->item().has_value());  // not before the fade has ended
    keyToPanel(Qt::Key_Escape);                  // dropped during the fade
    ASSERT_TRUE(idle());
    // The panel cleared the item itself; the test never set it to empty. A dismissal that starts
    // inside the panel has to report back in this way.
    EXPECT_FALSE(presenter->item().has_value());
    EXPECT_FALSE(presenter->isDismissing());
    EXPECT_EQ(dismissingChanges, 2);  // true once, then false
    // The keyboard goes back to the parent window.
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
}

TEST_F(PanelFixture, ShowSlidesUpWhileFadingIn) {
    // Undoes the fixture's setting for this test, since the slide and fade checked here have to
    // run in full.
    AccessibilityPreferences::shared().setReduceMotion(false);
    presenter->setItem(WorkspacePanelItem{"a", "标题"});
    ASSERT_TRUE(shown());
    WorkspacePanelWindow* panel = presenter->panel();
    // The position must be read early in the animation, and the low opacity on the next line
    // confirms that it was.
    const int startY = panel->y();
    EXPECT_LT(panel->windowOpacity(), 0.5);
    ASSERT_TRUE(waitUntil([&] { return panel->windowOpacity() >= 1.0; }));
    // Screen coordinates grow downwards, so ending 7 less than the start means the panel rose by
    // 7. The wait for full opacity ensures the slide is over.
    EXPECT_EQ(panel->y(), startY - 7);
    presenter->setItem(std::nullopt);
    EXPECT_EQ(presenter->state(), State::Dismissing);
    EXPECT_FALSE(presenter->isDismissing());  // cleared by the caller, not asked for by the panel
    ASSERT_TRUE(idle());
}

TEST_F(PanelFixture, TheContentFollowsALookChangedWhileItShows) {
    presenter->setItem(WorkspacePanelItem{"a", "历史记录"});
    ASSERT_TRUE(shown());
    auto* header = presenter->panel()->findChild<WorkspacePanelHeader*>();
    ASSERT_NE(nullptr, header);
    // A function rather than a stored colour, because the label's palette has to be read afresh
    // after each change of look.
    const auto titleInk = [&] { return header->titleLabel()->palette().color(QPalette::WindowText); };
    EXPECT_EQ(WorkspaceTheme::primaryText().resolve(Appearance::Light), titleInk());
    // The new ink is expected at once, with no events handled in between. Changing back afterwards
    // shows that the content keeps following and does not react just once.
    AppearanceContext::shared().setOverride(Appearance::Dark);
    EXPECT_EQ(WorkspaceTheme::primaryText().resolve(Appearance::Dark), titleInk());
    AppearanceContext::shared().setOverride(Appearance::Light);
    EXPECT_EQ(WorkspaceTheme::primaryText().resolve(Appearance::Light), titleInk());
}

TEST_F(PanelFixture, ParentInputIsDroppedWhileShown) {
    QTest::mouseClick(button, Qt::LeftButton);
    // Shows that the button works before the panel appears; otherwise the unchanged count below
    // would prove nothing.
    EXPECT_EQ(parentClicks, 1);
    presenter->setItem(WorkspacePanelItem{"a", "标题"});
    ASSERT_TRUE(shown());
    QTest::mouseClick(button, Qt::LeftButton);
    // Space presses a focused push button, so the keyboard path has to be blocked as well as the
    // mouse.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(parentClicks, 1);
    // Input of another window of the application passes.
    QWidget other;
    // Its window has no link to the panel's parent, so the block must be limited to the parent's
    // own widgets and not cover the whole application.
    auto* otherButton = new QPushButton("其他", &other);
    int otherClicks = 0;
    QObject::connect(otherButton, &QPushButton::clicked, [&] { ++otherClicks; });
    other.show();
    QTest::mouseClick(otherButton, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
    // Still dropped during the fade-out, delivered again afterwards.
    presenter->setItem(std::nullopt);
    EXPECT_EQ(presenter->state(), State::Dismissing);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(parentClicks, 1);
    ASSERT_TRUE(idle());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(parentClicks, 2);
}

TEST_F(PanelFixture, MaximizeThenRestoreGivesTheFrameBack) {
    build(true, false);
    presenter->setItem(WorkspacePanelItem{"zoom", "预览"});
    ASSERT_TRUE(shown());
    WorkspacePanelWindow* panel = presenter->panel();
    // The frame to be restored is noted only after the fade-in, when the panel has reached its
    // resting place.
    ASSERT_TRUE(waitUntil([&] { return presenter->panel()->windowOpacity() >= 1.0; }));
    const QRect before = panel->geometry();
    WorkspacePanelSize* size = presenter->panelSize();
    ASSERT_NE(size, nullptr);
    // A maximizable panel does not move by its background, yet the last checks show that it counts
    // as movable once restored. The two properties are separate.
    EXPECT_FALSE(panel->isMovableByBackground());

    auto* header = panel->findChild<WorkspacePanelHeader*>();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->maximizeButton(), nullptr);
    EXPECT_EQ(header->maximizeButton()->icon(), "expand");
    EXPECT_EQ(header->maximizeButton()->toolTip(), "最大化窗口");
    QTest::mouseClick(header->maximizeButton(), Qt::LeftButton);
    EXPECT_TRUE(size->isMaximized());
    // The available geometry leaves out space the desktop reserves, such as a taskbar, so
    // maximized is not full screen here.
    EXPECT_EQ(panel->geometry(), panel->screen()->availableGeometry());
    // A maximized panel must stay put; dragging it would leave it off its place while still marked
    // as maximized.
    EXPECT_FALSE(WindowDragArea::isWindowMovable(panel));
    EXPECT_EQ(header->maximizeButton()->icon(), "restore");
    EXPECT_EQ(header->maximizeButton()->toolTip(), "还原窗口");
    EXPECT_EQ(header->maximizeButton()->accessibleName(), "还原窗口");

    // A double click on the title area does what the button does.
    QTest::mouseDClick(header->dragArea(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_FALSE(size->isMaximized());
    // The exact earlier frame comes back, position as well as size.
    EXPECT_EQ(panel->geometry(), before);
    EXPECT_TRUE(WindowDragArea::isWindowMovable(panel));
    // The saved frame exists only while maximized. One left over could put a later restore in the
    // wrong place.
    EXPECT_FALSE(size->restoreFrame().has_value());
}

TEST_F(PanelFixture, EdgeDoubleClickTogglesAMaximizablePanel) {
    build(true, false);
    presenter->setItem(WorkspacePanelItem{"zoom", "预览"});
    ASSERT_TRUE(shown());
    WorkspacePanelWindow* panel = presenter->panel();
    auto* body = panel->findChild<QLabel*>("");
    ASSERT_NE(body, nullptr);
    // Asks which child lies under a point 10 pixels from the left edge at mid-height, and sends
    // the double click there. The toggle has to work although a child of the panel gets the event
    // first.
    QWidget* target = panel->childAt(QPoint(10, panel->height() / 2));
    ASSERT_NE(target, nullptr);
    // The point was chosen in panel coordinates, while the event needs those of the child.
    const QPoint at = target->mapFrom(panel, QPoint(10, panel->height() / 2));
    // The right button comes first, so a handler that ignored which button was used would already
    // fail here.
    QTest::mouseDClick(target, Qt::RightButton, {}, at);
    EXPECT_FALSE(presenter->panelSize()->isMaximized());
    QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    EXPECT_TRUE(presenter->panelSize()->isMaximized());
}

TEST_F(PanelFixture, ReplacementAndRebindingDuringTheFade) {
    presenter->setItem(WorkspacePanelItem{"a", "甲"});
    ASSERT_TRUE(shown());
    // The same identity with other fields leaves the panel and its content alone.
    WorkspacePanelWindow* first = presenter->panel();
    // Items are matched by identity alone. With the same "a" the new title does not reach the open
    // panel, as the build count of 1 confirms.
    presenter->setItem(WorkspacePanelItem{"a", "甲（改）"});
    EXPECT_EQ(presenter->panel(), first);
    EXPECT_EQ(contentBuilds, 1);

    // Another item during the fade-out is presented at once; the old fade's end does nothing.
    closeAction();
    EXPECT_EQ(presenter->state(), State::Dismissing);
    presenter->setItem(WorkspacePanelItem{"b", "乙"});
    // Checked without waiting: a different identity cuts into the fade and gets its own panel
    // straight away.
    EXPECT_EQ(presenter->state(), State::Shown);
    EXPECT_NE(presenter->panel(), first);
    EXPECT_EQ(contentBuilds, 2);
    // Gives the end of the first fade time to arrive. If it still acted, it would clear the item
    // now showing, and the next checks would find "b" gone.
    QTest::qWait(250);
    EXPECT_EQ(presenter->state(), State::Shown);
    ASSERT_TRUE(presenter->item().has_value());
    EXPECT_EQ(presenter->item()->id, "b");
    EXPECT_TRUE(presenter->isDismissing());  // kept until a later dismissal finishes

    // Re-binding the dismissed identity during the fade does not stop it.
    presenter->setItem(std::nullopt);
    EXPECT_EQ(presenter->state(), State::Dismissing);
    // Unlike a new identity, the one being dismissed is not taken up again. The fade runs to its
    // end and the item is cleared, so the caller has to set it again afterwards.
    presenter->setItem(WorkspacePanelItem{"b", "乙"});
    EXPECT_EQ(presenter->state(), State::Dismissing);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(presenter->item().has_value());
    EXPECT_FALSE(presenter->isDismissing());
}

TEST_F(PanelFixture, ClosedFromOutsideClearsOnTheNextTurn) {
    presenter->setItem(WorkspacePanelItem{"a", "甲"});
    ASSERT_TRUE(shown());
    // Closes the widget directly, going round the presenter's own dismissal, as the window system
    // might.
    presenter->panel()->close();
    // There is no fade in this case: the state is idle at once, but the item remains until the
    // event loop has run. Code acting on the state must expect that gap.
    EXPECT_EQ(presenter->state(), State::Idle);
    EXPECT_TRUE(presenter->item().has_value());
    ASSERT_TRUE(waitUntil([&] { return !presenter->item().has_value(); }));
}

TEST_F(PanelFixture, RemovingThePresenterClosesAtOnceAndLeavesTheBinding) {
    presenter->setItem(WorkspacePanelItem{"a", "甲"});
    ASSERT_TRUE(shown());
    // A guarded pointer turns null when the panel is deleted, so the check below holds whether the
    // panel has been deleted or just hidden.
    QPointer<WorkspacePanelWindow> panel = presenter->panel();
    presenter.reset();
    EXPECT_TRUE(panel.isNull() || !panel->isVisible());
}

TEST_F(PanelFixture, PresentsOnceTheHostIsInAShownWindow) {
    // The fixture's presenter is dropped before its window is replaced by one that has not been
    // shown.
    presenter.reset();
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    presenter = std::make_unique<MovableWorkspacePanel>(
        window.get(), false, false,
        [](const WorkspacePanelItem&, std::function<void()>) { return new QLabel("内容"); });
    presenter->setItem(WorkspacePanelItem{"a", {}});
    // The item is accepted but waits. Showing the window afterwards is enough to present it, with
    // no second setItem.
    EXPECT_EQ(presenter->state(), State::Idle);
    window->show();
    EXPECT_TRUE(shown());
}

TEST_F(PanelFixture, MessagePanelConfirmRunsOnceThenCloses) {
    int confirms = 0;
    // The close function is passed on to the message panel, so its buttons dismiss through the
    // presenter. The item's value stays empty, since this factory does not read it.
    build(false, false, [&](const WorkspacePanelItem&, std::function<void()> close) -> QWidget* {
        return new WorkspaceMessagePanel(UpdateNotice("替换原图", "开启后，压缩结果会覆盖原图。"), close,
                                         "开启", [&] { ++confirms; });
    });
    presenter->setItem(WorkspacePanelItem{"confirm", {}});
    ASSERT_TRUE(shown());
    auto* message = presenter->panel()->findChild<WorkspaceMessagePanel*>();
    ASSERT_NE(message, nullptr);
    // Return activates neither button of the two-button form.
    keyToPanel(Qt::Key_Return);
    // Queued events are handled before checking, so that a button activated with a delay would be
    // noticed.
    QApplication::processEvents();
    EXPECT_EQ(confirms, 0);
    EXPECT_EQ(presenter->state(), State::Shown);
    QTest::mouseClick(message->confirmButton(), Qt::LeftButton);
    // The action runs within the click, and the same click starts the dismissal.
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(presenter->state(), State::Dismissing);
    QTest::mouseClick(message->confirmButton(), Qt::LeftButton);  // the panel takes no input now
    EXPECT_EQ(confirms, 1);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(presenter->item().has_value());
}

TEST_F(PanelFixture, MessagePanelEscNeverRunsConfirmAndCancelOnlyCloses) {
    int confirms = 0;
    build(false, false, [&](const WorkspacePanelItem&, std::function<void()> close) -> QWidget* {
        return new WorkspaceMessagePanel(UpdateNotice("替换原图", "确定？"), close, "开启",
                                         [&] { ++confirms; });
    });
    presenter->setItem(WorkspacePanelItem{"confirm", {}});
    ASSERT_TRUE(shown());
    keyToPanel(Qt::Key_Escape);
    ASSERT_TRUE(idle());
    // A fresh identity and a second panel for the cancel button. The counter carries over from the
    // Esc half, so the single check at the end covers both ways out.
    presenter->setItem(WorkspacePanelItem{"confirm2", {}});
    ASSERT_TRUE(shown());
    // Looked up again, because the factory has built new content for this panel.
    QTest::mouseClick(presenter->panel()->findChild<WorkspaceMessagePanel*>()->cancelButton(),
                      Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(confirms, 0);
}

TEST_F(PanelFixture, OneButtonMessageTakesReturn) {
    build(false, false, [&](const WorkspacePanelItem&, std::function<void()> close) -> QWidget* {
        // Leaving out the confirm title and action gives the form with one button, which shows the
        // default title.
        return new WorkspaceMessagePanel(UpdateNotice("已是最新版本", "当前版本已是最新。"), close);
    });
    presenter->setItem(WorkspacePanelItem{"notice", {}});
    ASSERT_TRUE(shown());
    auto* message = presenter->panel()->findChild<WorkspaceMessagePanel*>();
    EXPECT_EQ(message->cancelButton(), nullptr);
    EXPECT_EQ(message->confirmButton()->text(), "知道了");
    EXPECT_EQ(presenter->panel()->findChildren<WorkspaceButton*>().size(), 1);
    // With a single button there is nothing to confuse, so Return presses it; in the form with two
    // buttons the same key does nothing.
    keyToPanel(Qt::Key_Return);
    ASSERT_TRUE(idle());
}

TEST_F(PanelFixture, CloseOnReturnPresenter) {
    build(false, true);
    presenter->setItem(WorkspacePanelItem{"result", "压缩结果"});
    ASSERT_TRUE(shown());
    // Return with Alt is not a plain Return and must be left alone.
    keyToPanel(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(presenter->state(), State::Shown);
    // Enter on the number pad carries the keypad modifier, so that one has to be accepted. A check
    // for no modifiers at all would miss it.
    keyToPanel(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(presenter->state(), State::Dismissing);
}

TEST(WorkspacePanelHeader, WithoutMaximize) {
    int closes = 0;
    WorkspacePanelHeader header("历史记录", false, 15.0, [&] { ++closes; });
    EXPECT_EQ(header.maximizeButton(), nullptr);
    EXPECT_EQ(header.closeButton()->toolTip(), "关闭（Esc）");
    EXPECT_EQ(header.closeButton()->accessibleName(), "关闭");
    EXPECT_EQ(header.closeButton()->icon(), "panel-close");
    EXPECT_EQ(header.titleLabel()->font().pixelSize(), 15);
    EXPECT_EQ(header.titleLabel()->font().weight(), QFont::Bold);
    // Without a maximize button there is nothing for a double click on the title area to toggle.
    EXPECT_FALSE(header.dragArea()->hasDoubleClickAction());
    header.resize(400, 40);
    header.show();
    QTest::mouseClick(header.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // No size given means 17 pixels, and a null close function is accepted when the header is
    // built.
    WorkspacePanelHeader plain("标题", false, std::nullopt, nullptr);
    EXPECT_EQ(plain.titleLabel()->font().pixelSize(), 17);
}

TEST(PanelWindowButtonStyle, CircleStates) {
    qvtest::KitScope scope(Appearance::Light, true);
    const auto pressed = PanelWindowButtonStyle::circleColor(true);
    EXPECT_NEAR(pressed.light().alphaF(), 0.18, 1e-3);
    // The rgb value leaves out the opacity, so this compares the ink alone; the 0.18 is checked
    // separately above.
    EXPECT_EQ(pressed.light().rgb(), WorkspaceTheme::primaryText().light().rgb());
    EXPECT_EQ(PanelWindowButtonStyle::circleColor(false).light(), WorkspaceTheme::quietFill().light());
    // The ring is inset by 2.5 on each side, which leaves 32 - 5 = 27.
    EXPECT_EQ(PanelWindowButtonStyle::ringRect(QRectF(0, 0, 32, 32)), QRectF(2.5, 2.5, 27, 27));

    PanelWindowButton button("expand", "最大化窗口", "最大化窗口");
    EXPECT_EQ(button.size(), QSize(32, 32));
    // The point is 11 pixels left of the centre, inside the circle. Its alpha is the fill's
    // opacity times 255: 0.085 gives about 22 and 0.18 about 46.
    const QColor idle = qvtest::pixelAt(qvtest::grabWidget(button), 5, 16);
    EXPECT_TRUE(qvtest::near(idle.alpha(), 22, 1));  // quiet fill 0.085
    // Sets the pressed state directly, without a mouse press, so the button can be painted and
    // sampled while it is down.
    button.setDown(true);
    const QColor down = qvtest::pixelAt(qvtest::grabWidget(button), 5, 16);
    EXPECT_TRUE(qvtest::near(down.alpha(), 46, 1));  // primary text 0.18
}

TEST(WorkspaceMessagePanel, WidthIsFixedAndLongTextGrowsTall) {
    WorkspaceMessagePanel shortOne(UpdateNotice("标题", "一行。"), nullptr);
    QString lines;
    // The text has no line breaks, so any extra height comes from wrapping at the fixed width of
    // 420.
    for (int i = 0; i < 12; ++i) lines += "这是一段很长的说明文字，用来检查换行之后面板会变高。";
    WorkspaceMessagePanel longOne(UpdateNotice("标题", lines), nullptr);
    EXPECT_EQ(shortOne.minimumWidth(), 420);
    EXPECT_EQ(shortOne.maximumWidth(), 420);
    // Height is asked for at a given width, so neither panel has to be shown or laid out first.
    EXPECT_GT(longOne.heightForWidth(420), shortOne.heightForWidth(420) + 60);
    EXPECT_EQ(WorkspaceMessagePanel::defaultConfirmTitle, std::string("知道了"));
    EXPECT_EQ(longOne.header()->maximizeButton(), nullptr);
}

TEST(UpdateNotice, IdentityIsTheId) {
    const UpdateNotice a("标题", "正文");
    const UpdateNotice b("标题", "正文");
    // Equal texts do not make equal notices, since each one built from texts gets an id of its
    // own.
    EXPECT_NE(a, b);
    // A copy keeps the id, so it stays equal to the original even after its message is changed.
    UpdateNotice c = a;
    c.message = "别的";
    EXPECT_EQ(a, c);
    EXPECT_FALSE(a.id.isNull());
}
