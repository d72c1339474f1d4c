// The appearance settings view and the settings it edits, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <limits>

#include "AppearanceSetting.h"
#include "AppearanceSettings.h"
#include "AppearanceSettingsRules.h"
#include "GlassSettings.h"
#include "SettingsStore.h"
#include "Telemetry.h"
#include "WorkspaceBorderedButton.h"
#include "WorkspaceColorWell.h"
#include "WorkspaceHover.h"
#include "WorkspaceHoverLayer.h"
#include "WorkspaceMenuList.h"
#include "WorkspaceMenuRow.h"
#include "WorkspacePopoverState.h"
#include "WorkspaceSlider.h"
#include "WorkspaceSwitch.h"
#include "kit_test_support.h"

using namespace quorvane;
using Rules = AppearanceSettingsRules;

// Each channel is scaled to 0 to 255, rounded and placed in its own byte, red highest. For the
// first row 0.5 gives 127.5 and so 0x80, 0.25 gives 63.75 and so 0x40. Clamping has to come first:
// 1.7 would scale to about 433 and spill into the neighbouring byte. A channel that is not a
// number packs as 0.
TEST(AppearanceSettingsRules, TintPacking) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double r, g, b;
        int64_t packed;
    } rows[] = {
        {0.5, 0.25, 1.0, 0x8040FF},    {0.2, 0.4, 0.6, 0x336699},
        {127.5 / 255, 0, 0, 0x800000},  // halves away from zero
        {0, 0, 0, 0x000000},           {1, 1, 1, 0xFFFFFF},
        {-0.3, 1.7, 0.5, 0x00FF80},  // clamped to 0...255 before packing
        {nan, 0.0, 1.0, 0x0000FF},     {155 / 255.0, 175 / 255.0, 202 / 255.0, 0x9BAFCA},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Rules::packTint(r.r, r.g, r.b), r.packed) << r.r << " " << r.g << " " << r.b;
    // Through a colour, converted to sRGB first.
    EXPECT_EQ(Rules::packTint(QColor::fromRgbF(0.5f, 0.25f, 1.0f)), 0x8040FF);
    // The same colour held as HSV must pack to the same number, so the components cannot be read
    // without a conversion.
    EXPECT_EQ(Rules::packTint(QColor::fromRgbF(0.2f, 0.4f, 0.6f).toHsv()), 0x336699);
    // An invalid colour gives no value rather than black, which lets a caller keep the setting it
    // has.
    EXPECT_EQ(Rules::packTint(QColor()), std::nullopt);
}

TEST(AppearanceSettingsRules, PercentRowsAndStatistics) {
    EXPECT_EQ(Rules::percentText(40, QLocale::c()), "40%");
    EXPECT_EQ(Rules::percentText(0, QLocale::c()), "0%");
    EXPECT_EQ(Rules::percentText(100, QLocale::c()), "100%");
    EXPECT_EQ(Rules::percentText(37.4, QLocale(QLocale::Chinese, QLocale::China)), "37%");

    using R = Rules::Rows;
    // The inputs and the expected fields are not in the same order: the tint input drives the
    // second field, reduce transparency the first, and the website ID the third.
    const struct {
        bool tint, reduce, website;
        R rows;
    } rows[] = {
        {false, false, false, {false, false, false}}, {true, false, false, {false, true, false}},
        {false, true, false, {true, false, false}},   {false, false, true, {false, false, true}},
        {true, true, true, {true, true, true}},
    };
    for (const auto& r : rows) EXPECT_EQ(Rules::rows(r.tint, r.reduce, r.website), r.rows);

    EXPECT_TRUE(Rules::statisticsOn(std::nullopt));  // absent reads as on
    EXPECT_TRUE(Rules::statisticsOn(true));
    EXPECT_FALSE(Rules::statisticsOn(false));
}

// Binding loads the stored values into the object, and from then on each setter writes straight
// through to the store. Values are checked on both sides so that neither direction can break
// unnoticed.
TEST(GlassSettings, ReadsAndWritesItsStore) {
    MemorySettingsStore store(
        QJsonObject{{"useCustomGlassTint", true}, {"glassTintRGB", 0x123456}, {"glassTransparency", 70.5}});
    GlassSettings glass;
    int changes = 0;
    // Connected before the binding, so that the signal sent while the stored tint is loaded is
    // counted.
    QObject::connect(&glass, &GlassSettings::tintRGBChanged, [&] { ++changes; });
    glass.bindToStore(&store);
    EXPECT_TRUE(glass.useCustomTint());
    EXPECT_EQ(glass.tintRGB(), 0x123456);
    EXPECT_EQ(glass.transparency(), 70.5);
    EXPECT_EQ(changes, 1);
    glass.setTintRGB(0x8040FF);
    glass.setUseCustomTint(false);
    glass.setTransparency(12);
    EXPECT_EQ(store.number("glassTintRGB"), 0x8040FF);
    EXPECT_EQ(store.storedBoolean("useCustomGlassTint"), false);
    EXPECT_EQ(store.number("glassTransparency"), 12.0);
    glass.restoreDefaults();
    // 10203082 is 0x9BAFCA in decimal: 155 * 65536 + 175 * 256 + 202.
    EXPECT_EQ(store.number("glassTintRGB"), 10203082.0);
    EXPECT_EQ(store.number("glassTransparency"), 40.0);

    // Absent keys and values of another kind read as the defaults.
    const QJsonObject odd[] = {
        {},
        {{"useCustomGlassTint", "yes"}, {"glassTintRGB", "red"}, {"glassTransparency", true}},
        {{"glassTintRGB", 1e300}},
    };
    // A string or a boolean where a number belongs is not converted, and 1e300 is a number but
    // fits no integer type, so it falls back to the default tint as well.
    for (const QJsonObject& values : odd) {
        MemorySettingsStore other(values);
        EXPECT_FALSE(GlassSettings::storedUseCustomTint(other));
        EXPECT_EQ(GlassSettings::storedTintRGB(other), 0x9BAFCA);
        EXPECT_EQ(GlassSettings::storedTransparency(other), 40.0);
    }
    MemorySettingsStore fraction(QJsonObject{{"glassTintRGB", 255.9}});
    // The fraction is cut off, not rounded; rounding 255.9 would give 256 and change the green
    // byte.
    EXPECT_EQ(GlassSettings::storedTintRGB(fraction), 255);
}

namespace {

// Puts both settings objects and the view on one in-memory store, so a test can act on any of them
// and check the others. Members are destroyed in reverse order of declaration, which is why the
// view, holding on to the rest, comes last.
class SettingsFixture : public ::testing::Test {
  protected:
    // May be called again in one test. The old view goes first, then the settings are bound again
    // and so pick up what the store holds by now. The test itself fills the store before calling
    // this if it needs other starting values.
    void build(bool hasWebsiteID) {
        view.reset();
        appearance.bindToStore(&store);
        glass.bindToStore(&store);
        view = std::make_unique<AppearanceSettings>(
            appearance, glass, store, [this] { ++initializeRuns; }, hasWebsiteID);
        view->show();
        // Visibility checks need a window that is really shown, because a child of a hidden window
        // reports itself as not visible. A failed assertion leaves this helper, not the test that
        // called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Events still queued are delivered after the view is gone but while the store and the
    // settings exist, since members are destroyed later than this.
    void TearDown() override {
        view.reset();
        QApplication::processEvents();
    }
    // Declared first, so it is in force before the settings and the view are built and ends after
    // they are destroyed.
    qvtest::KitScope scope{Appearance::Light, true, false};
    MemorySettingsStore store;
    AppearanceSetting appearance;
    GlassSettings glass;
    int initializeRuns = 0;
    std::unique_ptr<AppearanceSettings> view;
};

}  // namespace

TEST_F(SettingsFixture, RowsShownUnderEachCondition) {
    build(false);
    EXPECT_EQ(view->width(), 360);
    // Without a website ID the statistics row is not created at all, so the accessors return null
    // instead of a hidden widget.
    EXPECT_EQ(view->statisticsSwitch(), nullptr);
    EXPECT_EQ(view->statisticsText(), nullptr);
    EXPECT_FALSE(view->tintRow()->isVisible());
    EXPECT_FALSE(view->reduceTransparencyNote()->isVisible());
    EXPECT_TRUE(view->transparencySlider()->isEnabled());
    EXPECT_TRUE(view->divider()->isVisible());
    // The divider lies directly above the reset row.
    EXPECT_LT(view->divider()->geometry().bottom(), view->resetButton()->geometry().top());
    EXPECT_EQ(view->transparencyText()->text(), Rules::percentText(40, view->locale()));

    // The tint switch shows the colour row with the stored colour.
    QTest::mouseClick(view->tintSwitch(), Qt::LeftButton);
    EXPECT_TRUE(glass.useCustomTint());
    EXPECT_EQ(store.storedBoolean("useCustomGlassTint"), true);
    EXPECT_TRUE(view->tintRow()->isVisible());
    // The store started empty, so the well shows the default tint, 0x9BAFCA.
    EXPECT_EQ(view->tintWell()->color(), QColor(0x9B, 0xAF, 0xCA));
    QTest::mouseClick(view->tintSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view->tintRow()->isVisible());

    // Reduce transparency disables the slider and shows the note; the highlight
    // around the slider still follows the pointer.
    AccessibilityPreferences::shared().setReduceTransparency(true);
    EXPECT_FALSE(view->transparencySlider()->isEnabled());
    EXPECT_TRUE(view->reduceTransparencyNote()->isVisible());
    EXPECT_EQ(view->reduceTransparencyNote()->text(), QStringLiteral("系统已开启「降低透明度」"));
    auto* layer = view->transparencySliderHolder()->findChild<WorkspaceHoverLayer*>();
    ASSERT_NE(layer, nullptr);
    // The hover state is set directly, without moving a pointer, because the layer belongs to the
    // holder and not to the slider that is now disabled.
    layer->hover()->setHovering(true);
    EXPECT_EQ(layer->hover()->opacity(), Rules::kSliderHoverStrength);
    // The preference is shared by the whole process, so it is set back for the tests that run
    // later, and the note has to disappear with it.
    AccessibilityPreferences::shared().setReduceTransparency(false);
    EXPECT_FALSE(view->reduceTransparencyNote()->isVisible());
}

TEST_F(SettingsFixture, StatisticsSwitchReadsAbsentAsOnAndWritesFalse) {
    build(true);
    ASSERT_NE(view->statisticsSwitch(), nullptr);
    EXPECT_TRUE(view->statisticsText()->isVisible());
    // Building the view must not write the default: the key stays absent while the switch already
    // reads as on.
    EXPECT_FALSE(store.contains("compressionTelemetryEnabled"));
    EXPECT_TRUE(view->statisticsSwitch()->isChecked());
    QTest::mouseClick(view->statisticsSwitch(), Qt::LeftButton);
    // The raw value is compared, because an absent key has to be told apart from a stored false.
    EXPECT_EQ(store.value("compressionTelemetryEnabled"), QJsonValue(false));
    QTest::mouseClick(view->statisticsSwitch(), Qt::LeftButton);
    EXPECT_EQ(store.value("compressionTelemetryEnabled"), QJsonValue(true));

    // Written behind the view's back and followed by a new build, this shows that the switch takes
    // its first state from the store.
    store.setBoolean("compressionTelemetryEnabled", false);
    build(true);
    EXPECT_FALSE(view->statisticsSwitch()->isChecked());
}

TEST_F(SettingsFixture, WebsiteIDComesFromTheProcessTelemetry) {
    EXPECT_FALSE(AppearanceSettings::processHasWebsiteID());
    Telemetry::Configuration configuration;
    configuration.websiteID = QUuid::createUuid();
    Telemetry telemetry(store, configuration);
    // The shared pointer refers to an object on this test's stack, so it must be cleared before
    // the test returns; otherwise later tests would reach a destroyed object.
    Telemetry::setShared(&telemetry);
    EXPECT_TRUE(AppearanceSettings::processHasWebsiteID());
    // No website argument is passed here, so the view falls back on what the process telemetry
    // says.
    AppearanceSettings withStatistics(appearance, glass, store, [] {});
    EXPECT_NE(withStatistics.statisticsSwitch(), nullptr);
    Telemetry::setShared(nullptr);
}

TEST_F(SettingsFixture, EveryChangeIsWrittenAtOnce) {
    build(false);
    // The mode through its picker.
    view->appearancePicker()->popover()->setPresented(true);
    WorkspaceMenuList* list = view->appearancePicker()->list();
    // Assertions that stop the test guard the null pointer and the row count, as the rows are
    // dereferenced right below.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->row(0)->text(), "跟随系统");
    EXPECT_EQ(list->row(1)->text(), "浅色");
    EXPECT_EQ(list->row(2)->text(), "深色");
    EXPECT_TRUE(list->row(0)->isChecked());
    QTest::mouseClick(list->row(2), Qt::LeftButton);
    EXPECT_EQ(store.string("appearance"), QStringLiteral("dark"));
    EXPECT_EQ(view->appearancePicker()->title(), "深色");

    // The slider, anywhere between its ends.
    view->transparencySlider()->setDoubleValue(100);
    // Both ends of the range are legal values and reach the store unchanged, as does the fraction
    // 63.5.
    EXPECT_EQ(store.number("glassTransparency"), 100.0);
    view->transparencySlider()->setDoubleValue(0);
    EXPECT_EQ(store.number("glassTransparency"), 0.0);
    view->transparencySlider()->setDoubleValue(63.5);
    EXPECT_DOUBLE_EQ(*store.number("glassTransparency"), 63.5);
    EXPECT_EQ(view->transparencyText()->text(), Rules::percentText(63.5, view->locale()));
    // The description for assistive tools has to follow the visible percentage, or the two would
    // disagree after a drag.
    EXPECT_EQ(view->transparencySlider()->accessibleDescription(), view->transparencyText()->text());

    // A picked colour, packed.
    glass.setUseCustomTint(true);
    view->tintWell()->pick(QColor::fromRgbF(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(store.number("glassTintRGB"), double(0x8040FF));
    // The well shows the stored colour after packing, in whole steps of 255, rather than the
    // floating-point colour that was picked.
    EXPECT_EQ(view->tintWell()->color(), QColor(0x80, 0x40, 0xFF));
    view->tintWell()->pick(QColor());  // no colour: the setting keeps its value
    EXPECT_EQ(glass.tintRGB(), 0x8040FF);

    // A change made elsewhere shows at once.
    glass.setTransparency(25);
    EXPECT_EQ(view->transparencyText()->text(), Rules::percentText(25, view->locale()));
}

// The button does nothing but call the action handed to the view. The transparency of 80 surviving
// both clicks proves that the view resets nothing on its own.
TEST_F(SettingsFixture, InitializeRunsTheCallersActionOnly) {
    build(false);
    glass.setTransparency(80);
    QTest::mouseClick(view->resetButton(), Qt::LeftButton);
    EXPECT_EQ(initializeRuns, 1);
    EXPECT_EQ(glass.transparency(), 80.0);
    QTest::mouseClick(view->resetButton(), Qt::LeftButton);
    EXPECT_EQ(initializeRuns, 2);

    // The appearance part of the application's restore-defaults action.
    appearance.setMode(AppAppearance::dark);
    glass.setUseCustomTint(true);
    glass.setTintRGB(0x112233);
    // Every setting differs from its default at this point, the transparency still being 80 from
    // above, so each check below sees a real change. The view is open meanwhile and must follow.
    AppearanceSettings::restoreAppearanceDefaults(appearance, glass);
    EXPECT_EQ(store.string("appearance"), QStringLiteral("system"));
    EXPECT_EQ(store.storedBoolean("useCustomGlassTint"), false);
    EXPECT_EQ(store.number("glassTintRGB"), double(0x9BAFCA));
    EXPECT_EQ(store.number("glassTransparency"), 40.0);
    EXPECT_FALSE(view->tintRow()->isVisible());
    EXPECT_EQ(view->appearancePicker()->title(), "跟随系统");
}
