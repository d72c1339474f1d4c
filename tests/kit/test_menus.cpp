// Workspace menus and pickers: the focus, look and title rules, and menus driven
// offscreen by keys and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "DesignIcon.h"
#include "KitPainting.h"
#include "ExportFormatChoice.h"
#include "ExportFormatPicker.h"
#include "RecommendationBadge.h"
#include "WorkspaceHover.h"
#include "WorkspaceMenu.h"
#include "WorkspaceMenuList.h"
#include "WorkspaceMenuRow.h"
#include "WorkspaceMenuRules.h"
#include "WorkspacePicker.h"
#include "WorkspacePopoverState.h"
#include "kit_test_support.h"

using namespace quorvane;
using Dir = WorkspaceMenuRules::Direction;
using Selection = ExportFormatChoice::Selection;
using qvtest::waitUntil;

namespace {

// Items from a pattern: 'e' enabled, 'd' disabled, 'S' selected and enabled,
// 's' selected and disabled.
std::vector<WorkspaceMenuItem> pattern(const std::string& p) {
    // One item per character, so a character's position is its row number: "edSde" gives rows 0, 2
    // and 4 enabled and row 2 selected. Any other letter yields a row that is neither enabled nor
    // selected. No action is set here; tests that need one add it afterwards.
    std::vector<WorkspaceMenuItem> items;
    for (char c : p) {
        WorkspaceMenuItem item;
        item.title = QString(QChar(c));
        item.isEnabled = c == 'e' || c == 'S';
        item.isSelected = c == 'S' || c == 's';
        items.push_back(item);
    }
    return items;
}

}  // namespace

// The table pins an order of preference: an enabled row that is selected wins, then the first
// enabled row, then no focus. In "seS" row 0 is selected but disabled, so it doesn't count, and
// row 2 is taken ahead of the enabled row 1. In "sd" nothing is enabled, so the answer is empty
// rather than 0.
TEST(WorkspaceMenuRules, InitialFocus) {
    const struct {
        const char* items;
        std::optional<int> focus;
    } rows[] = {
        {"", std::nullopt}, {"ded", 1}, {"ddd", std::nullopt}, {"seS", 2},
        {"eeS", 2},         {"eee", 0}, {"sd", std::nullopt},  {"dSe", 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WorkspaceMenuRules::initialFocus(pattern(r.items)), r.focus) << r.items;
}

TEST(WorkspaceMenuRules, MovedFocusSkipsDisabledRowsAndNeverWraps) {
    // An empty optional serves both as a starting point without focus and as a result without a
    // move, so a blocked key is told apart from a move to row 0.
    const std::optional<int> none;
    const struct {
        const char* items;
        std::optional<int> from;
        Dir direction;
        std::optional<int> to;  // none: no change
    } rows[] = {
        {"", none, Dir::Down, none},     // empty list: keys do nothing
        {"eee", none, Dir::Down, none},  // keys create no focus
        {"eee", 0, Dir::Down, 1},       {"eee", 1, Dir::Up, 0},
        {"eee", 2, Dir::Down, none},  // last row: no wrap to the first
        {"eee", 0, Dir::Up, none},    // first row: no wrap to the last
        {"eee", 1, Dir::Left, none},    {"eee", 1, Dir::Right, none},
        {"ded", 1, Dir::Up, none},      {"ded", 1, Dir::Down, none},
        {"eddde", 0, Dir::Down, 4},     {"eddde", 4, Dir::Up, 0},
        {"edd", 0, Dir::Down, none},  // only disabled rows below
        {"ddd", none, Dir::Up, none},
    };
    // The function returns the new row or nothing, and does not hand back the old row when a key
    // is blocked. An empty start is printed as -1, and the direction as a number, to identify the
    // failing case.
    for (const auto& r : rows)
        EXPECT_EQ(WorkspaceMenuRules::movedFocus(r.from, r.direction, pattern(r.items)), r.to)
            << r.items << " from " << r.from.value_or(-1) << " dir " << static_cast<int>(r.direction);
}

TEST(WorkspaceMenuRules, RowLookByState) {
    using Look = WorkspaceMenuRules::RowLook;
    const struct {
        bool enabled, focused, selected;
        Look look;
    } rows[] = {
        {true, true, true, {0.12, 1.0, 0.0}},    {true, true, false, {0.12, 1.0, 0.0}},
        {true, false, true, {0.06, 1.0, 0.06}},  {true, false, false, {0.0, 1.0, 0.12}},
        {false, true, true, {0.0, 0.42, 0.06}},  {false, false, true, {0.0, 0.42, 0.06}},
        {false, true, false, {0.0, 0.42, 0.12}}, {false, false, false, {0.0, 0.42, 0.12}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WorkspaceMenuRules::rowLook(r.enabled, r.focused, r.selected), r.look)
            << r.enabled << r.focused << r.selected;
    // The flag says whether the row is enabled. Only the disabled case has an explanation, and the
    // same sentence must appear as the tooltip of a disabled row in the popup test below.
    EXPECT_EQ(WorkspaceMenuRules::helpText(false), QStringLiteral("请选择至少一张原图对应的压缩格式。"));
    EXPECT_TRUE(WorkspaceMenuRules::helpText(true).isEmpty());
}

TEST(WorkspaceMenuRules, FaceAndListMetrics) {
    // The first argument picks between the picker face and the plain one, which differ in minimum
    // size and chevron. The second is an optional minimum width that replaces the built-in one, as
    // the 164 further down shows.
    const auto picker = WorkspaceMenuRules::face(true, std::nullopt);
    EXPECT_EQ(picker.minimumWidth, 100);
    EXPECT_EQ(picker.minimumHeight, 26);
    EXPECT_EQ(picker.chevron, "chevron-picker");
    const auto plain = WorkspaceMenuRules::face(false, std::nullopt);
    EXPECT_EQ(plain.minimumWidth, 68);
    EXPECT_EQ(plain.minimumHeight, 24);
    EXPECT_EQ(plain.chevron, "chevron-down");
    EXPECT_EQ(WorkspaceMenuRules::face(true, 164.0).minimumWidth, 164);
    // Padding 11 + text + 8 + chevron 12 + 12; never below the minimum.
    EXPECT_EQ(WorkspaceMenuRules::faceWidth(10, 100), 100);
    // The fixed parts come to 43, so a text of 200 gives 243. The text of 10 above gives only 53
    // and is raised to the minimum of 100.
    EXPECT_EQ(WorkspaceMenuRules::faceWidth(200, 100), 243);
    // The list: 6 points each side, between 148 and 300.
    EXPECT_EQ(WorkspaceMenuRules::listWidth(0), 148);
    // 150 + 12 = 162 lies inside the limits and is used as it is. The 0 above gives 12 and is
    // raised to 148, while the 1000 below gives 1012 and is cut to 300.
    EXPECT_EQ(WorkspaceMenuRules::listWidth(150), 162);
    EXPECT_EQ(WorkspaceMenuRules::listWidth(1000), 300);
    // With a label, the label becomes the accessible name and the title becomes the value. Without
    // one the title itself is the name, and the value must then be empty.
    EXPECT_EQ(WorkspaceMenuRules::accessibleLabel("PNG", QStringLiteral("格式")), "格式");
    EXPECT_EQ(WorkspaceMenuRules::accessibleValue("PNG", QStringLiteral("格式")), "PNG");
    EXPECT_EQ(WorkspaceMenuRules::accessibleLabel("添加", std::nullopt), "添加");
    EXPECT_EQ(WorkspaceMenuRules::accessibleValue("添加", std::nullopt), "");
}

TEST(ExportFormatChoice, FaceTitles) {
    using F = OutputFormat;
    // The titles follow the fixed order PNG, WebP, JPEG, PDF whatever order the set is written in.
    // From two formats on, the first two are named and the suffix is added, so JPG, PDF and PNG
    // read as PNG and JPEG. Original-format mode overrides the set, even when it holds formats.
    const struct {
        Selection selection;
        bool original;
        const char* title;
    } rows[] = {
        {{}, false, "选择格式"},
        {{F::webp}, false, "WebP"},
        {{F::png}, false, "PNG"},
        {{F::pdf}, false, "PDF"},
        {{F::jpg, F::pdf, F::png}, false, "PNG、JPEG…多种格式"},
        {{F::pdf, F::png}, false, "PNG、PDF…多种格式"},
        {{F::webp, F::jpg}, false, "WebP、JPEG…多种格式"},
        {{F::png, F::webp, F::jpg, F::pdf}, false, "PNG、WebP…多种格式"},
        {{}, true, "原图格式"},
        {{F::png, F::webp}, true, "原图格式"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ExportFormatChoice::faceTitle(r.selection, r.original).toStdString(), r.title);
}

TEST(ExportFormatChoice, RowsAndToggles) {
    using F = OutputFormat;
    // The original-format row comes first and the four formats follow, so a format's row number is
    // one more than its place among the formats. The toggling test of the picker relies on this
    // when it clicks row 2 for WebP.
    auto rows = ExportFormatChoice::rows({F::png, F::pdf}, false);
    // A fatal check, because the loops index five rows without looking at the size again.
    ASSERT_EQ(rows.size(), 5u);
    const char* titles[] = {"原图格式", "PNG", "WebP", "JPEG", "PDF"};
    const bool checked[] = {false, true, false, false, true};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].title.toStdString(), titles[i]);
        EXPECT_EQ(rows[i].isSelected, checked[i]) << i;
        EXPECT_EQ(rows[i].isOriginalFormat, i == 0);
    }
    // In original-format mode only the first row carries the check mark.
    rows = ExportFormatChoice::rows({F::png, F::pdf}, true);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].isSelected, i == 0) << i;

    // In original mode the earlier set is ignored and the result holds just the clicked format.
    // Otherwise the click adds a missing format or takes out a present one: {PNG, WebP} with PNG
    // clicked leaves {WebP}. The new set is returned, so storing it is up to the caller.
    const struct {
        Selection before;
        F format;
        bool original;
        Selection after;
    } toggles[] = {
        {{F::png, F::pdf}, F::webp, true, {F::webp}},  // leaving original mode: only that format
        {{}, F::png, true, {F::png}},
        {{F::png}, F::png, false, {}},  // the only format: empty set handed on
        {{F::png}, F::webp, false, {F::png, F::webp}},
        {{F::png, F::webp}, F::png, false, {F::webp}},
    };
    for (const auto& t : toggles)
        EXPECT_EQ(ExportFormatChoice::toggled(t.before, t.format, t.original), t.after);
}

// A window with one menu face in it, shown offscreen.
class MenuFixture : public ::testing::Test {
  protected:
    // The layout gives the menu to the window as its child, so tests create menus with a bare new
    // and the window deletes them. Call this once the menu is built; a failed assertion here
    // leaves only this helper, not the test.
    void show(WorkspaceMenu* menu) {
        window = std::make_unique<QWidget>();
        // The size matters to the outside-click test, whose point (380, 280) must lie inside the
        // window but away from the menu.
        window->setGeometry(200, 200, 400, 300);
        auto* layout = new QVBoxLayout(window.get());
        // The alignment keeps the menu at its own size in the top left corner. Without it the
        // layout could stretch the face, and width checks would measure the window instead.
        layout->addWidget(menu, 0, Qt::AlignLeft | Qt::AlignTop);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // Deleting the window takes the menu with it. Events still queued are then handled while
        // the appearance scope is in force, so they don't run into the next test.
        window.reset();
        QApplication::processEvents();
    }
    static void key(WorkspaceMenuList* list, Qt::Key k) {
        // Keys go to the popup's focused row, which hands moves and Return on.
        QWidget* target = list->focusWidget() ? list->focusWidget() : list;
        // Keys are sent straight to a widget, so the test does not depend on the window system
        // giving the popup the keyboard. With no focused row, as in an empty or fully disabled
        // list, the list itself gets the key.
        QTest::keyClick(target, k);
    }
    std::unique_ptr<QWidget> window;
    // Made with the fixture, before any test builds a widget. Reduced motion is on, and the tests
    // read the popup's state right after a key or click, without waiting.
    qvtest::KitScope scope{Appearance::Light, true};
};

// Follows one menu through its whole life: opened by a click, walked to both ends, chosen from
// with Return, opened again and left with Esc. The actions record their row number, which shows
// both which row ran and how often.
TEST_F(MenuFixture, PopupWalkedWithArrowKeysAndReturn) {
    std::vector<int> chosen;
    std::vector<WorkspaceMenuItem> items = pattern("edSde");
    // The row number is captured by value, since a reference to the loop variable would be dead by
    // the time an action runs.
    for (int i = 0; i < 5; ++i) items[i].action = [&chosen, i] { chosen.push_back(i); };
    auto* menu = new WorkspaceMenu("添加", std::nullopt, items);
    show(menu);
    EXPECT_FALSE(menu->popover()->isPresented());

    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(menu->popover()->isPresented());
    // The pointer is used once more after Return has closed the popup, so closing must not delete
    // the list on the spot.
    WorkspaceMenuList* list = menu->list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->focusedOption(), 2);  // the selected, enabled row
    EXPECT_TRUE(list->row(2)->isFocusedRow());
    // The list opens below the face.
    EXPECT_GE(list->mapToGlobal(list->surfaceRect().topLeft().toPoint()).y(),
              menu->mapToGlobal(QPoint(0, menu->height())).y());

    key(list, Qt::Key_Up);  // over the disabled row 1 to row 0
    EXPECT_EQ(list->focusedOption(), 0);
    key(list, Qt::Key_Up);  // first row: stays
    EXPECT_EQ(list->focusedOption(), 0);
    key(list, Qt::Key_Left);
    EXPECT_EQ(list->focusedOption(), 0);
    // Two presses are needed for two moves: the first goes from row 0 over disabled row 1 to row
    // 2, the second on to row 4.
    key(list, Qt::Key_Down);
    key(list, Qt::Key_Down);  // over disabled row 3 to row 4
    EXPECT_EQ(list->focusedOption(), 4);
    EXPECT_TRUE(list->row(4)->isFocusedRow());
    EXPECT_FALSE(list->row(2)->isFocusedRow());
    // Hover strengths follow the row look: none on the focused row.
    EXPECT_EQ(list->row(4)->hover()->strength(), 0.0);
    // Row 2 is still the selected row though focus has left it, hence 0.06; the plain row 0 has
    // 0.12. Moving the focus does not change the selection.
    EXPECT_EQ(list->row(2)->hover()->strength(), 0.06);
    EXPECT_EQ(list->row(0)->hover()->strength(), 0.12);
    key(list, Qt::Key_Down);  // last row: no wrap
    EXPECT_EQ(list->focusedOption(), 4);
    // Walking alone must run no action; only Return or a click chooses.
    EXPECT_TRUE(chosen.empty());

    key(list, Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<int>{4});
    EXPECT_FALSE(menu->popover()->isPresented());
    EXPECT_FALSE(list->isVisible());

    // Opened again, focus starts anew; Esc closes without choosing.
    QTest::mouseClick(menu, Qt::LeftButton);
    // The list is asked for again, because the earlier pointer belongs to the popup that has been
    // closed.
    ASSERT_NE(menu->list(), nullptr);
    EXPECT_EQ(menu->list()->focusedOption(), 2);
    key(menu->list(), Qt::Key_Escape);
    EXPECT_FALSE(menu->popover()->isPresented());
    // Still the single entry from Return, so neither the second opening nor Esc ran an action.
    EXPECT_EQ(chosen, std::vector<int>{4});
}

TEST_F(MenuFixture, OutsideClicksCloseTheList) {
    auto* menu = new WorkspaceMenu("添加", std::nullopt, pattern("ee"));
    show(menu);
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_NE(menu->list(), nullptr);
    // Clicks through the window system, so that popup handling applies.
    QWindow* handle = window->windowHandle();
    // A widget has a window handle only once its native window exists, which show() has seen to.
    // Later clicks go to this handle, so they are in window coordinates.
    ASSERT_NE(handle, nullptr);
    // A click elsewhere in the window dismisses the popup; the state follows.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(380, 280));
    EXPECT_FALSE(menu->popover()->isPresented());
    // The list is reachable only while presented, so callers must expect null after any close,
    // including one that the menu did not start itself.
    EXPECT_EQ(menu->list(), nullptr);
    // A click on the face while open closes it and does not open it anew.
    const QPoint face = menu->mapTo(window.get(), menu->rect().center());
    // The centre of the face is mapped into the window because the click goes to the window, not
    // to the menu. This first click only opens the list for the next one.
    QTest::mouseClick(handle, Qt::LeftButton, {}, face);
    ASSERT_TRUE(menu->popover()->isPresented());
    QTest::mouseClick(handle, Qt::LeftButton, {}, face);
    EXPECT_FALSE(menu->popover()->isPresented());
    // Queued events are handled and the state is checked again, so that a reopening which arrives
    // late, behind the click that closed the list, would be caught too.
    QApplication::processEvents();
    EXPECT_FALSE(menu->popover()->isPresented());
}

TEST_F(MenuFixture, DisabledRowsCannotBeChosenAndExplainThemselves) {
    int runs = 0;
    std::vector<WorkspaceMenuItem> items = pattern("ddd");
    // The items are taken by reference so that the action lands in the vector itself. All of them
    // share one counter, which must stay at zero.
    for (auto& item : items) item.action = [&runs] { ++runs; };
    auto* menu = new WorkspaceMenu("格式", QStringLiteral("格式"), items);
    show(menu);
    // Opens the list through its state, without a click, which keeps mouse handling out of what is
    // tested here.
    menu->popover()->setPresented(true);
    WorkspaceMenuList* list = menu->list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->focusedOption(), std::nullopt);
    key(list, Qt::Key_Down);
    EXPECT_EQ(list->focusedOption(), std::nullopt);
    // With no focused row Return has nothing to choose. The click then goes to a disabled widget,
    // to which Qt delivers no mouse input.
    key(list, Qt::Key_Return);
    QTest::mouseClick(list->row(1), Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    // A refused choice also leaves the list open; closing belongs to a choice that went through.
    EXPECT_TRUE(menu->popover()->isPresented());
    EXPECT_EQ(list->row(1)->toolTip(), QStringLiteral("请选择至少一张原图对应的压缩格式。"));
    EXPECT_FALSE(list->row(1)->isEnabled());
}

TEST_F(MenuFixture, EmptyMenuOpensAtTheMinimumWidth) {
    auto* menu = new WorkspaceMenu("空", std::nullopt, {});
    show(menu);
    menu->popover()->setPresented(true);
    WorkspaceMenuList* list = menu->list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->focusedOption(), std::nullopt);
    // No rows means a content width of 0, which the list limits raise to 148. The rectangle has
    // fractional coordinates, hence the rounding.
    EXPECT_EQ(qRound(list->surfaceRect().width()), 148);
    key(list, Qt::Key_Down);
    EXPECT_EQ(list->focusedOption(), std::nullopt);
}

TEST_F(MenuFixture, FaceSizesAndChevrons) {
    auto* picker = new WorkspaceMenu("PNG", QStringLiteral("格式"), {});
    auto* plain = new WorkspaceMenu("添加", std::nullopt, {});
    auto* wide = new WorkspaceMenu(QStringLiteral("一个很长很长很长很长很长很长的标题"), std::nullopt, {});
    show(picker);
    // These two are added without an alignment, so the layout may make them wider than they ask
    // for. That is why the sizes are checked as lower bounds.
    window->layout()->addWidget(plain);
    window->layout()->addWidget(wide);
    // Lets the layout place the added menus first; until then their widths are not the final ones.
    QApplication::processEvents();
    EXPECT_GE(picker->width(), 100);
    EXPECT_GE(picker->height(), 26);
    EXPECT_EQ(picker->chevronAsset(), "chevron-picker");
    EXPECT_EQ(picker->accessibleName(), "格式");
    EXPECT_EQ(picker->accessibleDescription(), "PNG");
    EXPECT_GE(plain->width(), 68);
    EXPECT_GE(plain->height(), 24);
    EXPECT_EQ(plain->chevronAsset(), "chevron-down");
    EXPECT_EQ(plain->accessibleName(), "添加");
    // A long title widens the face rather than being cut.
    const QFontMetricsF fm(KitPainting::systemFont(12, QFont::DemiBold));
    // The same 43 of padding, gap and chevron as in faceWidth, measured with the font the face
    // must use. One pixel is allowed for rounding the fractional text width to a whole widget
    // width.
    EXPECT_GE(wide->width(), fm.horizontalAdvance(wide->title()) + 11 + 8 + 12 + 12 - 1);
}

TEST_F(MenuFixture, PickerClosesThenWritesTheSelection) {
    std::string current = "b";
    std::vector<std::pair<std::string, bool>> writes;  // value, list still open
    // Declared ahead of its construction because the setter needs the picker. The setter captures
    // the variable by reference, so it sees the finished object by the time a row is clicked.
    WorkspacePicker<std::string>* picker = nullptr;
    picker = new WorkspacePicker<std::string>(
        QStringLiteral("质量"),
        KitBinding<std::string>{[&] { return current; },
                                [&](const std::string& v) {
                                    // The popover state is noted at the moment of the write, since
                                    // afterwards the order of closing and writing could no longer
                                    // be told.
                                    writes.push_back({v, picker->popover()->isPresented()});
                                    current = v;
                                }},
        {"a", "b", "c"}, std::nullopt, [](const std::string& v) { return QString::fromStdString(v); },
        std::string("c"));
    show(picker);
    // The title comes from the bound value through the formatting function, not from a stored
    // text. The recommended "c" is marked separately and does not influence what is selected.
    EXPECT_EQ(picker->title(), "b");
    ASSERT_EQ(picker->items().size(), 3u);
    EXPECT_TRUE(picker->items()[1].isSelected);
    EXPECT_FALSE(picker->items()[0].isSelected);
    EXPECT_TRUE(picker->items()[2].isRecommended);
    EXPECT_FALSE(picker->items()[1].isRecommended);

    picker->popover()->setPresented(true);
    WorkspaceMenuList* list = picker->list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->focusedOption(), 1);
    QTest::mouseClick(list->row(2), Qt::LeftButton);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].first, "c");
    EXPECT_FALSE(writes[0].second);  // closed before the write
    // Title and check mark follow the write without the test refreshing anything, so the picker
    // reads its binding again after a choice.
    EXPECT_EQ(picker->title(), "c");
    EXPECT_TRUE(picker->items()[2].isSelected);
}

TEST_F(MenuFixture, FormatPickerStaysOpenAndHandsSetsToItsOwner) {
    using F = OutputFormat;
    Selection selection{F::png};
    bool original = true;
    std::vector<Selection> handed;
    int originalRuns = 0;
    auto* picker = new ExportFormatPicker(
        KitBinding<Selection>{[&] { return selection; },
                              [&](const Selection& s) {
                                  handed.push_back(s);
                                  selection = s;
                                  // Needed for the title to change: original mode outranks the
                                  // set, so if it stayed on, the face would keep its old text
                                  // after WebP is chosen.
                                  original = false;  // the owner leaves original-format mode
                              }},
        [&] { return original; },
        [&] {
            ++originalRuns;
            original = true;
        });
    show(picker);
    EXPECT_EQ(picker->title(), "原图格式");
    EXPECT_EQ(picker->label(), std::optional<QString>("格式"));
    EXPECT_GE(picker->width(), 164);
    EXPECT_TRUE(picker->keepsOpen());

    picker->popover()->setPresented(true);
    WorkspaceMenuList* list = picker->list();
    ASSERT_NE(list, nullptr);
    // The original-format row is the selected one in this mode, so initial focus falls on it.
    EXPECT_EQ(list->focusedOption(), 0);
    EXPECT_TRUE(list->row(0)->isChecked());
    EXPECT_FALSE(list->row(1)->isChecked());  // no format row is checked in original mode

    QTest::mouseClick(list->row(2), Qt::LeftButton);  // WebP
    ASSERT_EQ(handed.size(), 1u);
    // The PNG held before is gone, because a format chosen in original mode starts a new set
    // instead of joining the old one.
    EXPECT_EQ(handed[0], Selection{F::webp});
    EXPECT_TRUE(picker->popover()->isPresented());
    // The rows are brought up to date in place. Were the list rebuilt, the pointers used by the
    // following clicks would no longer be valid.
    EXPECT_EQ(picker->list(), list);
    EXPECT_EQ(list->focusedOption(), 0);  // focus stays where it was
    EXPECT_EQ(picker->title(), "WebP");
    EXPECT_TRUE(list->row(2)->isChecked());
    EXPECT_FALSE(list->row(0)->isChecked());

    QTest::mouseClick(list->row(2), Qt::LeftButton);  // the only one: the empty set
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], Selection{});
    // The picker does not refuse to drop the last format. With an empty set and original mode off,
    // the face shows its prompt.
    EXPECT_EQ(picker->title(), "选择格式");

    // The first row runs the separate original-format callback, and the list stays open for it
    // just as for the format rows.
    QTest::mouseClick(list->row(0), Qt::LeftButton);
    EXPECT_EQ(originalRuns, 1);
    EXPECT_EQ(picker->title(), "原图格式");
    EXPECT_TRUE(picker->popover()->isPresented());
}

TEST_F(MenuFixture, BecomingDisabledClosesTheList) {
    auto* menu = new WorkspaceMenu("PNG", QStringLiteral("格式"), pattern("ee"));
    show(menu);
    menu->popover()->setPresented(true);
    ASSERT_NE(menu->list(), nullptr);
    // New items keep it open.
    menu->setItems(pattern("eS"));
    menu->setTitle("WebP");
    EXPECT_TRUE(menu->popover()->isPresented());
    // Qt passes the disabled state of a window on to its children, so the menu has to react to a
    // change it was not told of directly.
    window->setEnabled(false);
    EXPECT_FALSE(menu->popover()->isPresented());
    EXPECT_EQ(menu->list(), nullptr);
    // Disabled, the face dims and a click opens nothing.
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_FALSE(menu->popover()->isPresented());
    const QImage disabled = qvtest::grabWidget(*menu);
    window->setEnabled(true);
    const QImage enabled = qvtest::grabWidget(*menu);
    // Four pixels from the right edge lies within the 12 of trailing padding, so the sample shows
    // the face's fill and not the chevron or the text.
    const int x = menu->width() - 4, y = menu->height() / 2;
    EXPECT_LT(qvtest::pixelAt(disabled, x, y).alpha(), qvtest::pixelAt(enabled, x, y).alpha());
}

TEST(RecommendationBadge, SameInBothLooks) {
    // Kept outside the inner block so that they outlive the light scope. That scope ends before
    // the dark one begins, so the two never overlap.
    QColor lightText, lightFill;
    {
        qvtest::KitScope scope(Appearance::Light);
        lightText = RecommendationBadge::textColor();
        lightFill = RecommendationBadge::fillColor();
    }
    qvtest::KitScope scope(Appearance::Dark);
    EXPECT_EQ(RecommendationBadge::textColor(), lightText);
    EXPECT_EQ(RecommendationBadge::fillColor(), lightFill);
    // Comparing the two looks alone would pass if both were wrong in the same way, so the exact
    // colours are pinned as well.
    EXPECT_EQ(lightText, QColor(0x18, 0x20, 0x07));
    EXPECT_EQ(lightFill, QColor(0xBD, 0xF5, 0x47));
    RecommendationBadge badge;
    badge.resize(badge.sizeHint());
    const QImage image = qvtest::grabWidget(badge);
    // Sampled near the left edge at mid-height, where the fill should show. Only the green channel
    // is compared, within 6 of 245.
    const QColor middle = qvtest::pixelAt(image, 3, image.height() / 2);
    EXPECT_TRUE(qvtest::near(middle.green(), 0xF5, 6)) << middle.name().toStdString();
}
