// Palette, colour functions and shapes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainterPath>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "AppearanceContext.h"
#include "RoundedShape.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"
#include "kit_test_support.h"

using namespace quorvane;

namespace {

// Holds the accessor rather than a colour, so the palette is read when the row is checked and not
// when the table is built.
struct PaletteRow {
    const char* name;
    const AdaptiveColor& (*color)();
    double light[4];  // r, g, b (0-255), alpha (0-1)
    double dark[4];
};

// QColor keeps 16 bits per channel, so a step is about 0.004 on the 0 to 255 scale and the
// tolerance of 0.01 allows for it. It is still tight enough to catch a channel rounded to 8 bits:
// 0.19 * 255 is 48.45, not 48.
void expectColor(const QColor& c, const double want[4], const char* name, const char* look) {
    // The trace adds the colour's name and look to each failure, which would otherwise show bare
    // numbers from a shared helper.
    SCOPED_TRACE(std::string(name) + " " + look);
    EXPECT_NEAR(c.redF() * 255.0, want[0], 0.01);
    EXPECT_NEAR(c.greenF() * 255.0, want[1], 0.01);
    EXPECT_NEAR(c.blueF() * 255.0, want[2], 0.01);
    EXPECT_NEAR(c.alphaF(), want[3], 0.0001);
}

}  // namespace

TEST(WorkspaceTheme, PaletteInBothLooks) {
    const PaletteRow rows[] = {
        {"primaryText", &WorkspaceTheme::primaryText, {0x20, 0x24, 0x2B, 1}, {0xF3, 0xF3, 0xF4, 1}},
        {"secondaryText", &WorkspaceTheme::secondaryText, {0x4D, 0x53, 0x5C, 1}, {0xB2, 0xB4, 0xBA, 1}},
        {"separator", &WorkspaceTheme::separator, {0x39, 0x44, 0x53, 0.10}, {255, 255, 255, 0.10}},
        {"hairline", &WorkspaceTheme::hairline, {0x39, 0x44, 0x53, 0.13}, {255, 255, 255, 0.14}},
        {"solidSurface", &WorkspaceTheme::solidSurface, {0xF0, 0xF2, 0xF5, 1}, {0x22, 0x23, 0x24, 1}},
        {"controlFill", &WorkspaceTheme::controlFill, {255, 255, 255, 0.56}, {255, 255, 255, 0.055}},
        {"quietFill", &WorkspaceTheme::quietFill, {0x3C, 0x49, 0x5A, 0.085}, {255, 255, 255, 0.065}},
        {"selectedFill", &WorkspaceTheme::selectedFill, {0xCB, 0xD4, 0xDF, 1}, {0xDA, 0xDD, 0xE4, 1}},
        {"highlightFill", &WorkspaceTheme::highlightFill, {0x61, 0x77, 0x95, 0.14}, {0xDE, 0xE6, 0xF4, 0.11}},
        {"wellFill", &WorkspaceTheme::wellFill, {255, 255, 255, 0.22}, {255, 255, 255, 0.032}},
        {"dropZoneBorder",
         &WorkspaceTheme::dropZoneBorder,
         {0x4C, 0x56, 0x63, 0.45},
         {0xE9, 0xEA, 0xF1, 0.27}},
        {"canvasBackground",
         &WorkspaceTheme::canvasBackground,
         {0.19 * 255, 0.19 * 255, 0.19 * 255, 1},
         {0.07 * 255, 0.07 * 255, 0.07 * 255, 1}},
        {"panelFill", &WorkspaceTheme::panelFill, {255, 255, 255, 0.36}, {0x19, 0x1B, 0x1F, 0.40}},
        {"raisedPanelFill",
         &WorkspaceTheme::raisedPanelFill,
         {255, 255, 255, 0.43},
         {0x19, 0x1B, 0x1F, 0.46}},
        {"warning",
         &WorkspaceTheme::warning,
         {0.56 * 255, 0.19 * 255, 0.12 * 255, 1},
         {255, 0.67 * 255, 0.56 * 255, 1}},
    };
    // Each colour is checked twice: resolved for a look given by the caller, then with no
    // argument, where the look in effect decides. The scopes sit in blocks of their own so that
    // one ends before the next begins.
    for (const PaletteRow& row : rows) {
        expectColor(row.color().resolve(Appearance::Light), row.light, row.name, "light");
        expectColor(row.color().resolve(Appearance::Dark), row.dark, row.name, "dark");
        // Drawing resolves against the effective look of the process.
        {
            qvtest::KitScope scope(Appearance::Dark);
            expectColor(row.color().resolve(), row.dark, row.name, "effective dark");
        }
        {
            qvtest::KitScope scope(Appearance::Light);
            expectColor(row.color().resolve(), row.light, row.name, "effective light");
        }
    }
    // The text on a selection is a plain colour without variants, so one expectation covers both
    // looks.
    const double selected[4] = {35, 41, 51, 1};
    expectColor(WorkspaceTheme::selectedText(), selected, "selectedText", "both");
}

// This function takes the dark colour before the light one, the reverse of adaptiveColor, which
// takes light first. Swapped arguments would compile without complaint.
TEST(WorkspaceTheme, ResolveRule) {
    const QColor dark(Qt::black), light(Qt::white);
    EXPECT_EQ(WorkspaceTheme::resolveColor(Appearance::Dark, dark, light), dark);
    EXPECT_EQ(WorkspaceTheme::resolveColor(Appearance::Light, dark, light), light);
    // No match among the two looks: light.
    EXPECT_EQ(WorkspaceTheme::resolveColor(std::nullopt, dark, light), light);
}

TEST(WorkspaceTheme, AdaptiveColorArguments) {
    // Bits above 23 are ignored.
    const AdaptiveColor high = WorkspaceTheme::adaptiveColor(0xFF123456ull, 0x7F00ABCDEFull);
    // Masking to 24 bits turns 0xFF123456 into 0x123456 and 0x7F00ABCDEF into 0xABCDEF. The top
    // byte is therefore not taken as an alpha value.
    const AdaptiveColor low = WorkspaceTheme::adaptiveColor(0x123456, 0xABCDEF);
    EXPECT_EQ(high.light(), low.light());
    EXPECT_EQ(high.dark(), low.dark());
    // Two arguments: both variants opaque.
    EXPECT_EQ(low.light().alphaF(), 1.0f);
    EXPECT_EQ(low.dark().alphaF(), 1.0f);
    EXPECT_EQ(low.light().red(), 0x12);
    EXPECT_EQ(low.dark().blue(), 0xEF);
    // Every call makes a new colour; grays are opaque.
    const AdaptiveColor gray = WorkspaceTheme::adaptiveGray(0.75, 0.46);
    EXPECT_NEAR(gray.light().redF(), 0.75, 1e-4);
    EXPECT_NEAR(gray.dark().greenF(), 0.46, 1e-4);
    EXPECT_EQ(gray.dark().alphaF(), 1.0f);
}

// Addresses are compared, not colours: callers may keep a reference, so repeated reads have to
// return the same object, also when several threads read at once.
TEST(WorkspaceTheme, PaletteReadsReturnOneObject) {
    EXPECT_EQ(&WorkspaceTheme::hairline(), &WorkspaceTheme::hairline());
    EXPECT_EQ(&WorkspaceShape::panel(), &WorkspaceShape::panel());
    std::atomic<const AdaptiveColor*> seen[8];
    std::vector<std::thread> threads;
    // The lambda captures the array element that s refers to, not the loop variable, so each
    // thread writes its own slot. All are joined before the slots are read.
    for (auto& s : seen) threads.emplace_back([&s] { s = &WorkspaceTheme::raisedPanelFill(); });
    for (auto& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), &WorkspaceTheme::raisedPanelFill());
}

TEST(AppearanceContext, FollowsPaletteUnlessPinned) {
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(AppearanceContext::fromPalette(darkPalette), Appearance::Dark);
    EXPECT_EQ(AppearanceContext::fromPalette(lightPalette), Appearance::Light);

    AppearanceContext& context = AppearanceContext::shared();
    // The palette belongs to the whole application, so it is saved here and put back below for the
    // tests that follow.
    const QPalette saved = QGuiApplication::palette();
    int changes = 0;
    const auto connection = QObject::connect(&context, &AppearanceContext::changed, [&] { ++changes; });
    QApplication::setPalette(darkPalette);
    // Lets a palette change that is delivered through the event loop arrive before the look is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(context.effective(), Appearance::Dark);
    // An override wins over the palette, which is still dark here; clearing it brings the dark
    // look back without another palette change.
    context.setOverride(Appearance::Light);
    EXPECT_EQ(context.effective(), Appearance::Light);
    context.setOverride(std::nullopt);
    EXPECT_EQ(context.effective(), Appearance::Dark);
    QApplication::setPalette(saved);
    QApplication::processEvents();
    EXPECT_EQ(context.effective(), AppearanceContext::fromPalette(saved));
    // The look passes through dark, light and dark again before the saved palette returns. A lower
    // bound is used because the last step depends on what that palette was.
    EXPECT_GE(changes, 3);
    // The lambda refers to a local counter while the context outlives this test, so the connection
    // must not remain.
    QObject::disconnect(connection);
}

TEST(WorkspaceShape, RadiiAndContinuousCorners) {
    EXPECT_EQ(WorkspaceShape::panel().radius(), 16);
    EXPECT_EQ(WorkspaceShape::preview().radius(), 12);
    EXPECT_EQ(WorkspaceShape::control().radius(), 8);
    EXPECT_EQ(WorkspaceShape::thumbnail().radius(), 4);

    const QRectF rect(0, 0, 200, 100);
    const QPainterPath path = WorkspaceShape::panel().path(rect);
    EXPECT_NEAR(path.boundingRect().left(), 0, 1e-9);
    EXPECT_NEAR(path.boundingRect().right(), 200, 1e-9);
    EXPECT_NEAR(path.boundingRect().bottom(), 100, 1e-9);
    EXPECT_TRUE(path.contains(rect.center()));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    // A continuous corner leaves the edge earlier than a circle (1.53 radii before
    // the corner); a circular arc would still run along the edge there.
    EXPECT_FALSE(path.contains(QPointF(17, 0.05)));
    // With a radius of 16 the curve begins 1.53 * 16, about 24.5, from the corner, so x 25.5 is
    // already on the straight edge. The circle below starts at 16, which is why it contains the
    // point at x 17.
    EXPECT_TRUE(path.contains(QPointF(25.5, 0.2)));
    QPainterPath circle;
    circle.addRoundedRect(rect, 16, 16);
    EXPECT_TRUE(circle.contains(QPointF(17, 0.05)));
    // On the diagonal a circular corner of radius 16 passes at 16 * (1 - 0.707), about 4.7. The
    // two points at 4.0 and 5.5 hold the continuous corner close to that same depth.
    EXPECT_FALSE(path.contains(QPointF(4.0, 4.0)));
    EXPECT_TRUE(path.contains(QPointF(5.5, 5.5)));

    // A capsule is fully rounded at its ends.
    const QPainterPath capsule = RoundedShape::capsule(QRectF(0, 0, 100, 29));
    // The height of 29 gives a radius of 14.5, so the tip lies at half height, y 14.5, where a
    // point just 0.3 in is already inside.
    EXPECT_TRUE(capsule.contains(QPointF(0.3, 14.5)));
    EXPECT_FALSE(capsule.contains(QPointF(1.5, 1.5)));
    // The inset outline of a border keeps the shape, its radius reduced.
    const QPainterPath inset = WorkspaceShape::panel().insetPath(rect, 0.5);
    // Insetting by 0.5 moves each side inwards, so the left lands on 0.5 and the bottom on 100 -
    // 0.5.
    EXPECT_NEAR(inset.boundingRect().left(), 0.5, 1e-9);
    EXPECT_NEAR(inset.boundingRect().bottom(), 99.5, 1e-9);
}
