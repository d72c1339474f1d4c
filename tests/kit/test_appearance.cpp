// Appearance modes and the cross-fade of windows, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QPainter>
#include <QTest>

#include "AppAppearance.h"
#include "AppearanceContext.h"
#include "AppearanceSetting.h"
#include "AppearanceSnapshotCover.h"
#include "AppearanceTransition.h"
#include "SettingsStore.h"
#include "WorkspaceTheme.h"
#include "kit_test_support.h"

using namespace quorvane;
using qvtest::waitUntil;

TEST(AppAppearance, RawValuesTitlesAndLooks) {
    const struct {
        AppAppearance mode;
        const char* raw;
        const char* title;
        std::optional<Appearance> look;
    } rows[] = {
        {AppAppearance::system, "system", "跟随系统", std::nullopt},
        {AppAppearance::light, "light", "浅色", Appearance::Light},
        {AppAppearance::dark, "dark", "深色", Appearance::Dark},
    };
    int i = 0;
    for (const auto& r : rows) {
        // The rows stand in the order of allAppAppearances, so this also pins that order: system,
        // light, dark.
        EXPECT_EQ(allAppAppearances[i++], r.mode);
        EXPECT_EQ(rawValue(r.mode).toStdString(), r.raw);
        EXPECT_EQ(title(r.mode).toStdString(), r.title);
        EXPECT_EQ(appearanceInForce(r.mode), r.look);
        EXPECT_EQ(appAppearanceFromRawValue(QString::fromUtf8(r.raw)), r.mode);
        // A mode must hash exactly as its raw text does.
        EXPECT_EQ(qHash(r.mode), qHash(QString::fromUtf8(r.raw)));
    }
    // Raw values match exactly: another case or a trailing space is enough to be refused. Parsing
    // then gives nothing, while reading a stored value falls back to system.
    for (const char* bad : {"", "Light", "light ", "DARK", "System", "auto"}) {
        EXPECT_EQ(appAppearanceFromRawValue(QString::fromUtf8(bad)), std::nullopt) << bad;
        EXPECT_EQ(storedAppAppearance(QString::fromUtf8(bad)), AppAppearance::system) << bad;
    }
    EXPECT_EQ(storedAppAppearance(std::nullopt), AppAppearance::system);
}

TEST(AppearanceSetting, ReadsAndWritesItsStore) {
    MemorySettingsStore store(QJsonObject{{"appearance", "dark"}});
    AppearanceSetting setting;
    std::vector<AppAppearance> seen;
    // Connected before the store is bound, so that the change caused by binding is recorded as
    // well.
    QObject::connect(&setting, &AppearanceSetting::modeChanged, [&](AppAppearance m) { seen.push_back(m); });
    setting.bindToStore(&store);
    EXPECT_EQ(setting.mode(), AppAppearance::dark);
    setting.setMode(AppAppearance::light);
    EXPECT_EQ(store.string("appearance"), QStringLiteral("light"));
    // Dark comes from reading the store during binding, and light from setMode, which also wrote
    // its value back to the store.
    EXPECT_EQ(seen, (std::vector<AppAppearance>{AppAppearance::dark, AppAppearance::light}));

    // A number or an unknown text reads as system.
    for (const QJsonValue& stored : {QJsonValue(3), QJsonValue("Dark")}) {
        MemorySettingsStore other(QJsonObject{{"appearance", stored}});
        AppearanceSetting s;
        // Starting from dark makes the fallback visible: system can then come only from binding to
        // the bad value, not from whatever mode a new setting begins with.
        s.setMode(AppAppearance::dark);
        s.bindToStore(&other);
        EXPECT_EQ(s.mode(), AppAppearance::system);
    }
}

TEST(AppearanceTransition, NoChangeComparesTheLookInForceOnly) {
    using A = Appearance;
    const std::optional<A> none;
    // An empty optional stands for following the system and counts as a value of its own. It
    // equals another empty one but never an explicit look, even when the system happens to show
    // that same look.
    const struct {
        std::optional<A> inForce, target;
        bool noChange;
    } rows[] = {
        {none, none, true},      {A::Light, A::Light, true}, {A::Dark, A::Dark, true},
        {A::Light, none, false},  // system over an explicit light look goes through
        {none, A::Light, false}, {A::Light, A::Dark, false}, {A::Dark, none, false},
    };
    for (const auto& r : rows) EXPECT_EQ(AppearanceTransition::isNoChange(r.inForce, r.target), r.noChange);
}

TEST(AppearanceTransition, WhichWindowsTakePart) {
    using T = AppearanceTransition::WindowTraits;
    // The four flags are, in order: visible, minimized, able to take the keyboard, and colour
    // dialog. The first row is the one combination that takes part, and each row after it differs
    // from it in a single flag.
    const struct {
        T traits;
        bool takesPart;
    } rows[] = {
        {{true, false, true, false}, true},   {{false, false, true, false}, false},  // hidden
        {{true, true, true, false}, false},                                          // minimized
        {{true, false, false, false}, false},  // cannot take the keyboard
        {{true, false, true, true}, false},    // the colour dialog
    };
    for (const auto& r : rows) EXPECT_EQ(AppearanceTransition::takesPart(r.traits), r.takesPart);

    // None of these widgets is shown, which is why the plain window's first flag is expected to be
    // false. Their window flags and types alone decide the other traits.
    QWidget window;
    QWidget tip(nullptr, Qt::ToolTip);
    QWidget popup(nullptr, Qt::Popup);
    QWidget refusing(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
    QColorDialog dialog;
    EXPECT_EQ(AppearanceTransition::traits(&window), (T{false, false, true, false}));
    EXPECT_FALSE(AppearanceTransition::traits(&tip).canBecomeKey);
    EXPECT_FALSE(AppearanceTransition::traits(&popup).canBecomeKey);
    EXPECT_FALSE(AppearanceTransition::traits(&refusing).canBecomeKey);
    EXPECT_TRUE(AppearanceTransition::traits(&dialog).isColourDialog);
}

TEST(AppearanceTransition, CompositeLaysTheOlderPictureOverAtItsOpacity) {
    QImage fresh(4, 4, QImage::Format_ARGB32_Premultiplied);
    fresh.fill(QColor(0, 0, 0));
    QImage older(2, 2, QImage::Format_ARGB32_Premultiplied);  // stretched to the same size
    older.fill(QColor(255, 255, 255));
    const QImage half = AppearanceTransition::composite(fresh, older, 0.5);
    EXPECT_EQ(half.size(), fresh.size());
    // White at half strength over black gives about 128. The pixel at 3, 3 lies outside the older
    // picture's own 2 by 2 area, so it is lightened only if that picture was stretched.
    EXPECT_TRUE(qvtest::near(qvtest::pixelAt(half, 3, 3).red(), 128, 3));
    const QImage full = AppearanceTransition::composite(fresh, older, 1.0);
    EXPECT_EQ(qvtest::pixelAt(full, 0, 0).red(), 255);
    const QImage nothing = AppearanceTransition::composite(fresh, older, 0.0);
    EXPECT_EQ(qvtest::pixelAt(nothing, 0, 0).red(), 0);
}

namespace {

// A window that fills itself with primary text, so that its look shows in pixels.
class LookWindow : public QWidget {
  public:
    LookWindow() { setGeometry(100, 100, 80, 60); }

  protected:
    // The colour is resolved at each paint from the look in force, so a grab taken after a switch
    // shows the new look without the window keeping any state.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), WorkspaceTheme::primaryText().resolve());
    }
};

// Covers that are hidden but not yet deleted are left out, so this gives what the user would see.
QList<AppearanceSnapshotCover*> visibleCovers(QWidget& window) {
    QList<AppearanceSnapshotCover*> out;
    for (auto* cover : window.findChildren<AppearanceSnapshotCover*>(Qt::FindDirectChildrenOnly))
        if (cover->isVisible()) out << cover;
    return out;
}

// Counts hidden covers as well, so a result of zero means they are really gone and not merely out
// of sight.
int allCovers(QWidget& window) {
    return window.findChildren<AppearanceSnapshotCover*>(Qt::FindDirectChildrenOnly).size();
}

// Starts each test following the system with no covers left over.
class TransitionFixture : public ::testing::Test {
  protected:
    // Covers appear only when motion is allowed, so the preference is fixed here whatever the
    // desktop says. The window must be exposed, because hidden windows take no part in a
    // transition.
    void SetUp() override {
        AccessibilityPreferences::shared().setValues({false, false});
        AppearanceContext::shared().setOverride(std::nullopt);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // The list of active covers is shared by the whole process. Waiting for running fades to
        // end keeps one test's covers out of the next, and lets them finish while the fixture's
        // windows still exist.
        ASSERT_TRUE(waitUntil([] { return AppearanceTransition::activeCovers().isEmpty(); }));
        QApplication::processEvents();
        AccessibilityPreferences::shared().setValues(saved);
        AppearanceContext::shared().setOverride(std::nullopt);
    }
    // An empty active list is not enough: the covers must also be gone as children of both
    // windows.
    bool settled() {
        return AppearanceTransition::activeCovers().isEmpty() && allCovers(window) == 0 &&
               allCovers(second) == 0;
    }
    // Read while the fixture is being constructed, and so before SetUp overwrites the shared
    // values.
    AccessibilityPreferences::Values saved = AccessibilityPreferences::shared().values();
    LookWindow window;
    LookWindow second;
};

}  // namespace

TEST_F(TransitionFixture, NothingToDoLeavesEverythingAlone) {
    // SetUp left no override, so asking for system changes nothing, even with animation requested.
    AppearanceTransition::apply(AppAppearance::system, true);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), std::nullopt);
    EXPECT_EQ(allCovers(window), 0);
    AppearanceTransition::apply(AppAppearance::light, false);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Light);
    // The look is already light from the call before, so this animated request is dropped and no
    // cover is made.
    AppearanceTransition::apply(AppAppearance::light, true);
    EXPECT_EQ(allCovers(window), 0);
    EXPECT_TRUE(AppearanceTransition::activeCovers().isEmpty());
}

TEST_F(TransitionFixture, AnimatedChangeCoversEachEligibleWindowOnceThenFades) {
    second.show();
    // From here on come the widgets that must be passed over: one never shown, the colour dialog,
    // one of no size and a tool tip. Only the two fixture windows qualify.
    QWidget hidden;
    QColorDialog colours;
    colours.show();
    QWidget empty;
    empty.resize(0, 0);
    QWidget tip(nullptr, Qt::ToolTip);
    tip.resize(20, 20);
    tip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    // Sampled before the switch, as the reference for both the cover's picture and the covered
    // window.
    const QColor before = qvtest::pixelAt(window.grab().toImage(), 5, 5);

    AppearanceTransition::apply(AppAppearance::dark, true);
    // The look is switched before apply returns.
    EXPECT_EQ(AppearanceContext::shared().effective(), Appearance::Dark);
    ASSERT_EQ(visibleCovers(window).size(), 1);
    ASSERT_EQ(visibleCovers(second).size(), 1);
    EXPECT_EQ(allCovers(hidden), 0);
    EXPECT_EQ(colours.findChildren<AppearanceSnapshotCover*>().size(), 0);
    EXPECT_EQ(tip.findChildren<AppearanceSnapshotCover*>().size(), 0);
    // The total of two accounts for the fixture's windows, so no other top-level widget can have
    // been given a cover.
    EXPECT_EQ(AppearanceTransition::activeCovers().size(), 2);
    AppearanceSnapshotCover* cover = visibleCovers(window).front();
    EXPECT_EQ(AppearanceTransition::activeCover(&window), cover);
    // The cover shows the old look, over the window now drawn dark.
    EXPECT_EQ(qvtest::pixelAt(cover->image(), 5, 5), before);
    EXPECT_EQ(cover->opacity(), 1.0);
    EXPECT_EQ(cover->geometry(), window.rect());
    EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Grabbing the window draws its children too. The content beneath is already dark, but a cover
    // at full opacity must make the window look unchanged.
    const QColor covered = qvtest::pixelAt(window.grab().toImage(), 5, 5);
    EXPECT_EQ(covered, before);

    // The fade starts in a later turn and ends with the covers gone.
    ASSERT_TRUE(waitUntil([&] { return cover->opacity() < 1.0; }));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_NE(qvtest::pixelAt(window.grab().toImage(), 5, 5), before);
}

TEST_F(TransitionFixture, ReduceMotionSwitchesWithoutAnyCover) {
    AccessibilityPreferences::shared().setReduceMotion(true);
    AppearanceTransition::apply(AppAppearance::dark, true);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Dark);
    EXPECT_EQ(allCovers(window), 0);
    // Events are turned once so that a cover put up in a later turn would be caught as well.
    QApplication::processEvents();
    EXPECT_EQ(allCovers(window), 0);
    // Without animation, too.
    AccessibilityPreferences::shared().setReduceMotion(false);
    AppearanceTransition::apply(AppAppearance::light, false);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Light);
    EXPECT_EQ(allCovers(window), 0);
}

TEST_F(TransitionFixture, SystemOverAnExplicitLightLookGoesThrough) {
    AppearanceTransition::apply(AppAppearance::light, false);
    // The system may well be showing a light look at this point, so nothing need change on screen.
    // The request still runs as a transition, because what is compared is the override and not the
    // look it leads to.
    AppearanceTransition::apply(AppAppearance::system, true);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), std::nullopt);
    EXPECT_EQ(visibleCovers(window).size(), 1);
}

TEST_F(TransitionFixture, TwoChangesInOneTurnLeaveOnlyTheSecondsCovers) {
    const QColor light = qvtest::pixelAt(window.grab().toImage(), 5, 5);
    AppearanceTransition::apply(AppAppearance::dark, true);
    AppearanceSnapshotCover* first = AppearanceTransition::activeCover(&window);
    ASSERT_NE(first, nullptr);
    // A QPointer becomes null when its object is deleted, so the first cover's end can be checked
    // without touching freed memory.
    QPointer<AppearanceSnapshotCover> firstAlive(first);

    // No events run between the two calls, so the first fade has not begun and its cover is still
    // at opacity 1.0. Laid over the dark content at full strength it hides it entirely, and the
    // new picture equals the one taken at the start.
    AppearanceTransition::apply(AppAppearance::light, true);
    AppearanceSnapshotCover* latest = AppearanceTransition::activeCover(&window);
    ASSERT_NE(latest, nullptr);
    EXPECT_NE(latest, first);
    EXPECT_EQ(AppearanceTransition::activeCovers(), QList<AppearanceSnapshotCover*>{latest});
    EXPECT_EQ(visibleCovers(window), QList<AppearanceSnapshotCover*>{latest});
    EXPECT_TRUE(firstAlive.isNull());  // retired at once
    // The first picture was still at full strength: the composite is that picture.
    EXPECT_EQ(qvtest::pixelAt(latest->image(), 5, 5), light);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Light);

    // The first fade's clean-up spares the second's cover.
    ASSERT_TRUE(waitUntil([&] { return latest->opacity() < 1.0; }));
    EXPECT_EQ(AppearanceTransition::activeCover(&window), latest);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
}

TEST_F(TransitionFixture, ChangeDuringAFadeStartsFromWhatTheWindowShows) {
    const QColor light = qvtest::pixelAt(window.grab().toImage(), 5, 5);
    AppearanceTransition::apply(AppAppearance::dark, true);
    AppearanceSnapshotCover* first = AppearanceTransition::activeCover(&window);
    // The opacity is caught between 0.2 and 0.8, so both pictures have a clear share in the
    // composite. Near either end, a result that ignored one of them could pass within the
    // tolerance.
    ASSERT_TRUE(waitUntil([&] { return first->opacity() < 0.8 && first->opacity() > 0.2; }));
    // Read before the second change, which may delete the first cover. No events run in between,
    // so this is the opacity the composite was made with.
    const double alpha = first->opacity();
    AppearanceTransition::apply(AppAppearance::light, true);
    AppearanceSnapshotCover* latest = AppearanceTransition::activeCover(&window);
    ASSERT_NE(latest, first);
    // Dark content under the light picture at its opacity then.
    QColor dark;
    {
        // The scope makes resolve() give the dark value. Its destructor clears the override, which
        // is why the light look is set again right after the block.
        qvtest::KitScope look(Appearance::Dark);
        dark = WorkspaceTheme::primaryText().resolve();
    }
    AppearanceContext::shared().setOverride(Appearance::Light);
    // The usual blend of a picture over its background. With alpha 0.6, a dark channel of 200 and
    // a light one of 50 would give 200 * 0.4 + 50 * 0.6 = 110. The tolerance of 4 leaves room for
    // rounding in the drawing.
    const int expected = qRound(dark.red() * (1 - alpha) + light.red() * alpha);
    EXPECT_TRUE(qvtest::near(qvtest::pixelAt(latest->image(), 5, 5).red(), expected, 4))
        << qvtest::pixelAt(latest->image(), 5, 5).red() << " vs " << expected;
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
}

TEST_F(TransitionFixture, ImmediateSwitchLeavesARunningFadeAlone) {
    AppearanceTransition::apply(AppAppearance::dark, true);
    AppearanceSnapshotCover* cover = AppearanceTransition::activeCover(&window);
    ASSERT_NE(cover, nullptr);
    // Without animation the look changes beneath the cover that is already there. No new cover is
    // made and the old one is not retired, so its own fade has to bring the windows back to rest.
    AppearanceTransition::apply(AppAppearance::light, false);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Light);
    EXPECT_EQ(AppearanceTransition::activeCover(&window), cover);
    EXPECT_TRUE(cover->isVisible());
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
}

TEST_F(TransitionFixture, FollowAppliesTheSettingAndItsChanges) {
    AppearanceSetting setting;
    // Set before follow() is called, so the first application comes from the setting's current
    // mode and not from a change signal.
    setting.setMode(AppAppearance::dark);
    AppearanceTransition::follow(setting);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Dark);
    EXPECT_EQ(allCovers(window), 0);  // without animation at first
    setting.setMode(AppAppearance::light);
    EXPECT_EQ(AppearanceContext::shared().overrideAppearance(), Appearance::Light);
    EXPECT_EQ(visibleCovers(window).size(), 1);  // then animated
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // Cuts every connection from the setting's signals, so the link made by follow() ends here.
    setting.disconnect();
}
