// Glass transparency, backdrop, floating panel surface and drag area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <limits>

#include "FloatingPanelMaterial.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "GlassTint.h"
#include "GlassTransparency.h"
#include "WindowDragArea.h"
#include "kit_test_support.h"

using namespace quorvane;
using qvtest::grabWidget;
using qvtest::near;
using qvtest::pixelAt;

// Checks the glass parts from plain numbers up to painted pixels and mouse input. A transparency
// percent in the settings becomes a wash opacity for each look, which the backdrop paints over an
// opaque material, with an optional tint on top. The painting tests set up a look and
// accessibility preferences, build a widget on its own settings object, grab it and compare single
// pixels with blends worked out by hand. The drag area is tested first as a pure decision table,
// then with events sent to a real window.
TEST(GlassTransparency, OpacityCurve) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The curve is two straight pieces. Up to 40 the light value falls by 0.0145 a point (20 gives
    // 1 - 0.29 = 0.71) and the dark by 0.012; from 40 to 100 both run straight to 0, so light at
    // 70 is half of 0.42. Out of range input is clamped, and NaN counts as fully opaque.
    const struct {
        double t, light, dark;
    } rows[] = {
        {-5, 1, 1},
        {nan, 1, 1},
        {-inf, 1, 1},
        {0, 1, 1},
        {20, 0.71, 0.76},
        {40, 0.42, 0.52},
        {50, 0.35, 0.43333333333333335},
        {70, 0.21, 0.26},
        {100, 0, 0},
        {150, 0, 0},
        {inf, 0, 0},
    };
    for (const auto& r : rows) {
        const auto o = GlassTransparency::opacities(r.t);
        EXPECT_NEAR(o.light, r.light, 1e-12) << r.t;
        EXPECT_NEAR(o.dark, r.dark, 1e-12) << r.t;
    }
    // The two pieces meet at 40 up to the last bit of the light value.
    const auto below = GlassTransparency::opacities(40.0);
    // The next double after 40 is the smallest input on the second piece, so a jump between the
    // pieces would show here.
    const auto above = GlassTransparency::opacities(std::nextafter(40.0, 41.0));
    EXPECT_NEAR(below.light, above.light, 1e-12);
    EXPECT_EQ(GlassTransparency::defaultPercent, 40.0);
}

TEST(GlassSettings, DefaultsAndTintColour) {
    GlassSettings s;
    EXPECT_FALSE(s.useCustomTint());
    // The decimal form of 0x9BAFCA, the same colour used in the blends further down.
    EXPECT_EQ(s.tintRGB(), 10203082);
    EXPECT_EQ(s.transparency(), 40.0);
    EXPECT_EQ(GlassSettings::tintColor(0x9BAFCA), QColor(155, 175, 202));
    // Only the low 24 bits count: the 0x7F00 above them is dropped and the colour is unchanged.
    EXPECT_EQ(GlassSettings::tintColor(0x7F009BAFCALL), QColor(155, 175, 202));
    s.setTransparency(70);
    s.setUseCustomTint(true);
    s.restoreDefaults();
    EXPECT_EQ(s.transparency(), 40.0);
    EXPECT_FALSE(s.useCustomTint());
}

TEST(GlassBackdrop, AlphaFollowsTransparency) {
    // Alpha is the curve's opacity times 255, rounded: at 40 percent, 0.42 gives 107.1, so 107,
    // and 0.52 gives 132.6, so 133.
    const struct {
        Appearance look;
        double t;
        int alpha;
    } rows[] = {
        {Appearance::Light, 0, 255}, {Appearance::Light, 40, 107}, {Appearance::Light, 100, 0},
        {Appearance::Dark, 0, 255},  {Appearance::Dark, 40, 133},  {Appearance::Dark, 100, 0},
    };
    for (const auto& r : rows) {
        qvtest::KitScope scope(r.look, true);
        GlassSettings settings;
        settings.setTransparency(r.t);
        GlassBackdrop backdrop(settings);
        backdrop.resize(40, 30);
        // The wash at its alpha over the opaque material: the backdrop is opaque.
        const QColor c = pixelAt(grabWidget(backdrop), 20, 15);
        const QColor wash = r.look == Appearance::Light ? QColor(0xF7, 0xF9, 0xFD) : QColor(0x10, 0x11, 0x14);
        const QColor material = GlassBackdrop::materialColor().resolve(r.look);
        const double a = r.alpha / 255.0;
        // Source-over blending for one channel; the comparison allows 3 levels for rounding in
        // 8-bit painting.
        const auto over = [a](int top, int base) {
            return static_cast<int>(std::lround(a * top + (1 - a) * base));
        };
        EXPECT_EQ(255, c.alpha()) << r.t;
        EXPECT_TRUE(near(c.red(), over(wash.red(), material.red()), 3) &&
                    near(c.blue(), over(wash.blue(), material.blue()), 3))
            << r.t << " " << c.name().toStdString();
    }
}

TEST(GlassBackdrop, ReduceTransparencyIsOpaqueWhateverThePercent) {
    for (Appearance look : {Appearance::Light, Appearance::Dark}) {
        qvtest::KitScope scope(look, true, /*reduceTransparency=*/true);
        GlassSettings settings;
        // At 100 percent the wash would otherwise have alpha 0, so this is the setting that reduce
        // transparency has to override most strongly.
        settings.setTransparency(100);
        GlassBackdrop backdrop(settings);
        backdrop.resize(20, 20);
        const QColor want = look == Appearance::Light ? QColor(0xE8, 0xEB, 0xEF) : QColor(0x19, 0x1B, 0x20);
        EXPECT_EQ(pixelAt(grabWidget(backdrop), 10, 10), want);
    }
}

TEST(GlassBackdrop, TintLayerAndItsFade) {
    {
        // Under reduce motion the tint appears at once: 0x9BAFCA at 0.18 over a clear
        // wash, over the opaque material.
        qvtest::KitScope scope(Appearance::Light, true);
        GlassSettings settings;
        // Full transparency takes the wash out of the sum, leaving only tint and material to
        // compare.
        settings.setTransparency(100);
        GlassBackdrop backdrop(settings);
        backdrop.resize(20, 20);
        EXPECT_EQ(backdrop.tint().opacity(), 0.0);  // present, at 0
        settings.setUseCustomTint(true);
        EXPECT_FALSE(backdrop.tint().isAnimating());
        const QColor c = pixelAt(grabWidget(backdrop), 10, 10);
        const QColor material = GlassBackdrop::materialColor().light();
        // For red, the tint adds 0.18 * 155 = 27.9 to 0.82 of the material's red.
        const auto over = [](int tint, int base) {
            return static_cast<int>(std::lround(0.18 * tint + 0.82 * base));
        };
        EXPECT_EQ(255, c.alpha());
        EXPECT_TRUE(near(c.red(), over(155, material.red()), 3) &&
                    near(c.green(), over(175, material.green()), 3) &&
                    near(c.blue(), over(202, material.blue()), 3))
            << c.red() << " " << c.green() << " " << c.blue();
    }
    {
        // With reduce motion off the same switch starts an animation, so the opacity read right
        // after it must still be below its 0.18 target.
        qvtest::KitScope scope(Appearance::Light, false);
        GlassSettings settings;
        GlassBackdrop backdrop(settings);
        settings.setUseCustomTint(true);
        EXPECT_TRUE(backdrop.tint().isAnimating());
        EXPECT_LT(backdrop.tint().opacity(), 0.18);
        EXPECT_TRUE(qvtest::waitUntil([&] { return !backdrop.tint().isAnimating(); }));
        EXPECT_NEAR(backdrop.tint().opacity(), 0.18, 1e-9);
        // A change of colour fades too.
        settings.setTintRGB(0xFF0000);
        EXPECT_TRUE(backdrop.tint().isAnimating());
        EXPECT_TRUE(qvtest::waitUntil([&] { return !backdrop.tint().isAnimating(); }));
        // The fade has to end on the new colour: red was 155 in the default tint and is 255 in
        // 0xFF0000.
        EXPECT_EQ(backdrop.tint().current().red(), 255);
    }
}

TEST(GlassBackdrop, TakesNoClicks) {
    GlassBackdrop backdrop;
    // With this attribute Qt passes mouse events on to whatever lies beneath the backdrop.
    EXPECT_TRUE(backdrop.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(FloatingPanelMaterial, SurfaceTintAndBorder) {
    {
        qvtest::KitScope scope(Appearance::Dark, true);
        GlassSettings settings;
        FloatingPanelMaterial surface(settings);
        surface.resize(120, 80);
        QImage image = grabWidget(surface);
        EXPECT_EQ(pixelAt(image, 60, 40), QColor(0x22, 0x23, 0x24));
        EXPECT_EQ(pixelAt(image, 0, 0).alpha(), 0);  // rounded corner
        settings.setUseCustomTint(true);
        image = grabWidget(surface);
        // 0x9BAFCA at 0.12 over 0x222324.
        const QColor tinted = pixelAt(image, 60, 40);
        // Red is 34 * 0.88 + 155 * 0.12 = 48.52, so 49; blue is 36 * 0.88 + 202 * 0.12 = 55.92, so
        // 56.
        EXPECT_TRUE(near(tinted.red(), static_cast<int>(std::lround(0x22 * 0.88 + 155 * 0.12)), 2));
        EXPECT_TRUE(near(tinted.blue(), static_cast<int>(std::lround(0x24 * 0.88 + 202 * 0.12)), 2));
    }
    {
        qvtest::KitScope scope(Appearance::Light, true, /*reduceTransparency=*/true);
        GlassSettings settings;
        FloatingPanelMaterial surface(settings);
        surface.resize(120, 80);
        const QImage image = grabWidget(surface);
        EXPECT_EQ(pixelAt(image, 60, 40), QColor(0xF0, 0xF2, 0xF5));
        // The top row at mid width is clear of the rounded corners, so it shows the border alone:
        // 0.75 * 255 = 191.25.
        EXPECT_TRUE(near(pixelAt(image, 60, 0).red(), 191, 2));  // gray 0.75
    }
}

TEST(WindowDragArea, PressRule) {
    using O = WindowDragArea::PressOutcome;
    // The order of the rules matters. A press outside a window or in full screen is ignored first;
    // then exactly two clicks with an action set run it, even if the window can't move; any other
    // press drags a movable window and is ignored otherwise. A third click therefore drags again.
    const struct {
        bool inWindow, fullScreen;
        int clicks;
        bool action, movable;
        O want;
    } rows[] = {
        {false, false, 1, true, true, O::Ignore},
        {true, true, 2, true, true, O::Ignore},
        {true, false, 2, true, true, O::DoubleClickAction},
        {true, false, 2, true, false, O::DoubleClickAction},
        {true, false, 2, false, true, O::Drag},
        {true, false, 3, true, true, O::Drag},
        {true, false, 1, true, true, O::Drag},
        {true, false, 1, true, false, O::Ignore},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WindowDragArea::pressOutcome(r.inWindow, r.fullScreen, r.clicks, r.action, r.movable),
                  r.want);
}

TEST(WindowDragArea, DoubleClickRunsActionAndDragMovesWindow) {
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* area = new WindowDragArea(&window);
    area->setGeometry(0, 0, 300, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int doubleClicks = 0;
    area->setOnDoubleClick([&] { ++doubleClicks; });
    const QPoint start = window.pos();
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(doubleClicks, 1);
    // The double click must not leave the window displaced, although it also contains presses that
    // could begin a drag.
    EXPECT_EQ(window.pos(), start);

    // A press and a move drag the window.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 20));
    // A move has no button that changed, hence NoButton, but lists the left one as held down. The
    // global position is taken before the window moves.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 30), area->mapToGlobal(QPointF(80, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(80, 30));
    // The pointer went from (50, 20) to (80, 30), and the window follows by that same difference.
    EXPECT_EQ(window.pos(), start + QPoint(30, 10));

    // An immovable window stays put.
    WindowDragArea::setWindowMovable(&window, false);
    // Taken after the first drag, so it is the moved position, not the start, that must hold.
    const QPoint held = window.pos();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 20));
    QMouseEvent move2(QEvent::MouseMove, QPointF(90, 40), area->mapToGlobal(QPointF(90, 40)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move2);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(90, 40));
    // Had the window been movable, this press and move would have shifted it by (40, 20).
    EXPECT_EQ(window.pos(), held);
}
