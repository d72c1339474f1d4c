// Button and switch styles, the hover highlight and the panel background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "PanelBackground.h"
#include "PanelMaterial.h"
#include "WorkspaceButton.h"
#include "WorkspaceButtonStyle.h"
#include "WorkspaceHover.h"
#include "WorkspaceHoverLayer.h"
#include "WorkspaceProgressBar.h"
#include "WorkspaceSwitch.h"
#include "WorkspaceSwitchStyle.h"
#include "WorkspaceTheme.h"
#include "kit_test_support.h"

using namespace quorvane;
using Kind = WorkspaceButtonStyle::Kind;
using qvtest::grabWidget;
using qvtest::near;
using qvtest::pixelAt;

namespace {

// Both variants are compared, not the one resolved for the look in force, so the tables below hold
// whatever look the process is in.
bool same(const AdaptiveColor& a, const AdaptiveColor& b) {
    return a.light() == b.light() && a.dark() == b.dark();
}

}  // namespace

TEST(WorkspaceButtonStyle, Metrics) {
    EXPECT_EQ(WorkspaceButtonStyle::controlHeight, 29.0);
    // Primary is the one kind with a larger font, a minimum width and white hover ink. The others
    // share their metrics and use the primary text colour as ink.
    const struct {
        Kind kind;
        double font, padding, minWidth, minHeight;
        bool whiteInk;
    } rows[] = {
        {Kind::Neutral, 12, 12, 0, 29, false},  {Kind::Quiet, 12, 12, 0, 29, false},
        {Kind::Selected, 12, 12, 0, 29, false}, {Kind::UpdateAvailable, 12, 12, 0, 29, false},
        {Kind::Primary, 16, 20, 236, 48, true},
    };
    for (const auto& r : rows) {
        const auto m = WorkspaceButtonStyle::metrics(r.kind);
        EXPECT_EQ(m.fontSize, r.font);
        EXPECT_EQ(m.horizontalPadding, r.padding);
        EXPECT_EQ(m.minimumWidth, r.minWidth);
        EXPECT_EQ(m.minimumHeight, r.minHeight);
        const AdaptiveColor ink = WorkspaceButtonStyle::hoverInk(r.kind);
        EXPECT_EQ(same(ink, AdaptiveColor(QColor(Qt::white))), r.whiteInk);
        EXPECT_EQ(same(ink, WorkspaceTheme::primaryText()), !r.whiteInk);
        const WorkspaceButtonStyle style(r.kind);
        EXPECT_EQ(style.font().pixelSize(), static_cast<int>(r.font));
        EXPECT_EQ(style.font().weight(), QFont::DemiBold);
        const QSizeF empty = style.capsuleSize("");
        // With no text the capsule must still hold its two paddings or its minimum width,
        // whichever is more: 24 for Neutral (2 * 12 against 0) and 236 for Primary (2 * 20 against
        // 236).
        EXPECT_GE(empty.width(), std::max(r.minWidth, 2 * r.padding));
        EXPECT_GE(empty.height(), r.minHeight);
    }
}

TEST(WorkspaceButtonStyle, ColourTable) {
    // Shortens the table: light RGB, dark RGB, then the opacity for each look, opaque unless
    // given.
    const auto A = [](uint64_t l, uint64_t d, double lo = 1, double dop = 1) {
        return WorkspaceTheme::adaptiveColor(l, d, lo, dop);
    };
    const AdaptiveColor selectedText(WorkspaceTheme::selectedText());
    // A missing fill or border is part of the expectation. Disabled UpdateAvailable and Primary
    // take exactly the colours of disabled Quiet, while disabled Selected keeps its fill and fades
    // only its text, to 0.65.
    const struct {
        Kind kind;
        bool enabled;
        std::optional<AdaptiveColor> fill, border;
        AdaptiveColor foreground;
        bool gradient, shadow;
    } rows[] = {
        {Kind::Neutral, true, WorkspaceTheme::controlFill(), WorkspaceTheme::hairline(),
         WorkspaceTheme::primaryText(), false, false},
        {Kind::Neutral, false, WorkspaceTheme::controlFill(), WorkspaceTheme::hairline(),
         WorkspaceTheme::secondaryText(), false, false},
        {Kind::Quiet, true, WorkspaceTheme::quietFill(), std::nullopt, WorkspaceTheme::primaryText(), false,
         false},
        {Kind::Quiet, false, WorkspaceTheme::quietFill(), std::nullopt, WorkspaceTheme::secondaryText(),
         false, false},
        {Kind::Selected, true, WorkspaceTheme::selectedFill(), std::nullopt, selectedText, false, false},
        {Kind::Selected, false, WorkspaceTheme::selectedFill(), std::nullopt, selectedText.withOpacity(0.65),
         false, false},
        {Kind::UpdateAvailable, true, A(0xEAF3CD, 0x303B25), A(0x79A527, 0x9AC842), A(0x405A10, 0xCEF17B),
         false, false},
        {Kind::UpdateAvailable, false, WorkspaceTheme::quietFill(), std::nullopt,
         WorkspaceTheme::secondaryText(), false, false},
        {Kind::Primary, true, std::nullopt, A(0x64831B, 0xECFFB0, 0.22, 0.24), A(0x182007, 0x1B230C), true,
         true},
        {Kind::Primary, false, WorkspaceTheme::quietFill(), std::nullopt, WorkspaceTheme::secondaryText(),
         false, false},
    };
    for (const auto& r : rows) {
        // Gives each pairing of kind and state its own number in a failure message: a kind with
        // value 3 reads 6 when disabled and 7 when enabled.
        SCOPED_TRACE(static_cast<int>(r.kind) * 2 + r.enabled);
        const auto c = WorkspaceButtonStyle::colors(r.kind, r.enabled);
        // Presence is asserted before the values are compared, because dereferencing an empty
        // optional is undefined.
        ASSERT_EQ(c.fill.has_value(), r.fill.has_value());
        if (r.fill) {
            EXPECT_TRUE(same(*c.fill, *r.fill));
        }
        ASSERT_EQ(c.border.has_value(), r.border.has_value());
        if (r.border) {
            EXPECT_TRUE(same(*c.border, *r.border));
        }
        EXPECT_TRUE(same(c.foreground, r.foreground));
        EXPECT_EQ(c.gradient.has_value(), r.gradient);
        EXPECT_EQ(c.shadow.has_value(), r.shadow);
    }
    // The table records only whether a gradient and a shadow exist. Their exact colours and
    // offsets are checked here for enabled Primary, the one row that has them.
    const auto primary = WorkspaceButtonStyle::colors(Kind::Primary, true);
    EXPECT_TRUE(same(primary.gradient->leading, A(0xC4F34C, 0xD1FF60)));
    EXPECT_TRUE(same(primary.gradient->trailing, A(0xB0E734, 0xC0FA3D)));
    EXPECT_TRUE(same(primary.shadow->color, A(0x537419, 0xBBF738, 0.18, 0.19)));
    EXPECT_EQ(primary.shadow->blurRadius, 6);
    EXPECT_EQ(primary.shadow->dx, 0);
    EXPECT_EQ(primary.shadow->dy, 2);
}

TEST(WorkspaceHover, Timings) {
    // The first argument is whether the pointer is entering, the second whether motion is reduced.
    // Fading in is quicker than fading out, and reduced motion makes both immediate.
    EXPECT_EQ(WorkspaceHover::fadeSeconds(true, false), 0.13);
    EXPECT_EQ(WorkspaceHover::fadeSeconds(false, false), 0.2);
    EXPECT_EQ(WorkspaceHover::fadeSeconds(true, true), 0.0);
    EXPECT_EQ(WorkspaceHover::fadeSeconds(false, true), 0.0);
    // Hovering and enabled must both hold for the highlight to have any opacity; otherwise the
    // target is zero.
    EXPECT_EQ(WorkspaceHover::targetOpacity(true, true, 0.08), 0.08);
    EXPECT_EQ(WorkspaceHover::targetOpacity(false, true, 0.08), 0.0);
    EXPECT_EQ(WorkspaceHover::targetOpacity(true, false, 0.08), 0.0);
}

TEST(WorkspaceHover, DisabledShowsNothingAndReduceMotionIsInstant) {
    // With reduced motion the fades take no time, so each opacity can be read straight after the
    // call, without turning the event loop.
    qvtest::KitScope scope(Appearance::Light, /*reduceMotion=*/true);
    WorkspaceButton button("确定", Kind::Neutral);
    button.resize(button.sizeHint());
    button.setEnabled(false);
    button.hover()->setHovering(true);
    EXPECT_EQ(button.hover()->opacity(), 0.0);
    // Tracking goes on while disabled; enabling shows the highlight at once.
    button.setEnabled(true);
    EXPECT_EQ(button.hover()->opacity(), 0.08);
    button.hover()->setHovering(false);
    EXPECT_EQ(button.hover()->opacity(), 0.0);
}

TEST(WorkspaceHover, FadesInWithoutReduceMotion) {
    qvtest::KitScope scope(Appearance::Light, /*reduceMotion=*/false);
    WorkspaceButton button("确定", Kind::Neutral);
    button.hover()->setHovering(true);
    // No events have run since hovering began, so the fade cannot have reached its end. The same
    // holds for the fade-out below, which must still show something directly after the call.
    EXPECT_LT(button.hover()->opacity(), 0.08);  // not at once
    EXPECT_TRUE(qvtest::waitUntil([&] { return button.hover()->opacity() == 0.08; }));
    button.hover()->setHovering(false);
    EXPECT_GT(button.hover()->opacity(), 0.0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return button.hover()->opacity() == 0.0; }));
}

TEST(WorkspaceButton, CapsuleCentreColour) {
    qvtest::KitScope scope(Appearance::Light, true);
    // Translucent fills are expected with straight alpha: 0.56 * 255 = 142.8 rounds to 143, and
    // 0.065 * 255 = 16.6 rounds to 17.
    const struct {
        Kind kind;
        Appearance look;
        QColor want;
    } rows[] = {
        {Kind::Selected, Appearance::Light, QColor(0xCB, 0xD4, 0xDF)},
        {Kind::Selected, Appearance::Dark, QColor(0xDA, 0xDD, 0xE4)},
        {Kind::UpdateAvailable, Appearance::Light, QColor(0xEA, 0xF3, 0xCD)},
        {Kind::Neutral, Appearance::Light, QColor(255, 255, 255, 143)},  // white at 0.56
        {Kind::Quiet, Appearance::Dark, QColor(255, 255, 255, 17)},      // white at 0.065
    };
    for (const auto& r : rows) {
        qvtest::KitScope look(r.look, true);
        // The label is empty so that the centre pixel shows the fill and not part of a glyph.
        WorkspaceButton button("", r.kind);
        button.resize(120, 29);
        const QImage image = grabWidget(button);
        const QColor c = pixelAt(image, 60, 14);
        SCOPED_TRACE(static_cast<int>(r.kind));
        EXPECT_TRUE(near(c.alpha(), r.want.alpha(), 1)) << c.alpha();
        EXPECT_TRUE(near(c.red(), r.want.red(), 3) && near(c.green(), r.want.green(), 3) &&
                    near(c.blue(), r.want.blue(), 3))
            << c.name().toStdString();
        // Corners of the widget lie outside the capsule.
        EXPECT_EQ(pixelAt(image, 0, 0).alpha(), 0);
    }
}

TEST(WorkspaceButton, PressedIsDrawnAtSeventyTwoPercent) {
    qvtest::KitScope scope(Appearance::Light, true);
    WorkspaceButton button("", Kind::Selected);
    button.resize(120, 29);
    button.setDown(true);
    const QColor c = pixelAt(grabWidget(button), 60, 14);
    // 0.72 * 255 = 183.6, rounded to 184. The colour itself is unchanged because pixelAt returns
    // straight alpha; pressing thins the button without darkening it.
    EXPECT_TRUE(near(c.alpha(), 184, 1)) << c.alpha();
    EXPECT_TRUE(near(c.red(), 0xCB, 3));
}

TEST(WorkspaceButton, DisabledPrimaryHasNoGradient) {
    qvtest::KitScope scope(Appearance::Light, true);
    WorkspaceButton enabled("", Kind::Primary);
    enabled.resize(enabled.sizeHint());
    EXPECT_GE(enabled.capsuleRect().width(), 236);
    EXPECT_GE(enabled.capsuleRect().height(), 48);
    // The capsule is smaller than the widget, which needs room for the shadow. Sample points are
    // therefore taken from the capsule's rectangle and not from the widget's edges.
    const QRect capsule = enabled.capsuleRect().toRect();
    const int y = capsule.center().y();
    const QImage on = grabWidget(enabled);
    const QColor leading = pixelAt(on, capsule.left() + 30, y);
    const QColor trailing = pixelAt(on, capsule.right() - 30, y);
    // End to end the light gradient differs by 20 in red (0xC4 to 0xB0) and 12 in green (0xF3 to
    // 0xE7), 32 in all. Sampling 30 pixels in from either end loses part of that, so the bound is
    // only 10.
    EXPECT_GT(std::abs(leading.red() - trailing.red()) + std::abs(leading.green() - trailing.green()), 10);
    EXPECT_EQ(leading.alpha(), 255);
    // The enabled button casts a shadow below the capsule.
    EXPECT_GT(pixelAt(on, capsule.center().x(), capsule.bottom() + 3).alpha(), 0);

    WorkspaceButton disabled("", Kind::Primary);
    disabled.resize(disabled.sizeHint());
    disabled.setEnabled(false);
    // Both states must have the same size, and this is also what lets the capsule rectangle of the
    // enabled button serve for the disabled one below.
    EXPECT_EQ(disabled.size(), enabled.size());
    const QImage off = grabWidget(disabled);
    const QColor a = pixelAt(off, capsule.left() + 30, y);
    const QColor b = pixelAt(off, capsule.right() - 30, y);
    EXPECT_EQ(a, b);
    // Quiet fill 0x3C495A at 0.085, no border, no shadow.
    EXPECT_TRUE(near(a.alpha(), 22, 1)) << a.alpha();
    // The wide tolerance comes from the premultiplied image. At alpha 22 one stored step stands
    // for about 255 / 22 = 11.6 in the straight colour, so the channels cannot be read back more
    // finely.
    EXPECT_TRUE(near(a.red(), 0x3C, 12) && near(a.blue(), 0x5A, 12)) << a.name().toStdString();
    EXPECT_EQ(pixelAt(off, capsule.center().x(), capsule.bottom() + 3).alpha(), 0);
    // A border would make the top edge denser than the middle, so equal alpha shows that none is
    // drawn.
    EXPECT_EQ(pixelAt(off, capsule.center().x(), capsule.top()).alpha(),
              pixelAt(off, capsule.center().x(), y).alpha());
}

TEST(WorkspaceButton, ClickAnywhereInCapsuleAndLongLabelStaysOneLine) {
    qvtest::KitScope scope(Appearance::Light, true);
    WorkspaceButton button(QStringLiteral("一个很长很长很长很长很长很长的按钮标题"), Kind::Neutral);
    // Far narrower than the label needs, so the text cannot fit, and the click is tested on a
    // squeezed button.
    button.resize(80, 29);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Close to the left end but at mid height, where the capsule is at its widest, so the click
    // counts although it lands in the padding.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(6, 14));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // outside the capsule
    EXPECT_EQ(clicks, 1);
    // The hint stays at one control height however long the label is, so the text is never wrapped
    // onto a second line.
    EXPECT_EQ(button.sizeHint().height(), 29);
}

TEST(WorkspaceSwitchStyle, LayoutAndColours) {
    const QSizeF label(60, 16);
    const QRectF bounds(0, 0, 200, 24);
    const auto leading = WorkspaceSwitchStyle(false, true).layout(bounds, label);
    // The label's 60 plus a gap of 8 puts the track at x 68. Its height of 20 is centred in 24,
    // which gives y 2.
    EXPECT_EQ(leading.track, QRectF(68, 2, 39, 20));
    const auto trailing = WorkspaceSwitchStyle(true, true).layout(bounds, label);
    // Here the track is pushed to the far end of the bounds: 200 - 39 = 161.
    EXPECT_EQ(trailing.track, QRectF(161, 2, 39, 20));
    const auto bare = WorkspaceSwitchStyle(false, false).layout(bounds, label);
    // With the label hidden, its size is ignored and the track starts at the left edge.
    EXPECT_EQ(bare.track, QRectF(0, 2, 39, 20));
    EXPECT_TRUE(bare.label.isEmpty());
    EXPECT_EQ(WorkspaceSwitchStyle(false, false).naturalSize(label), QSizeF(39, 20));
    // The 16-point knob keeps 3 from the end it rests at: 39 - 3 - 16 = 20 when on, 3 when off.
    // Vertically (20 - 16) / 2 = 2.
    EXPECT_EQ(WorkspaceSwitchStyle::knobRect(QRectF(0, 0, 39, 20), true), QRectF(20, 2, 16, 16));
    EXPECT_EQ(WorkspaceSwitchStyle::knobRect(QRectF(0, 0, 39, 20), false), QRectF(3, 2, 16, 16));
    EXPECT_TRUE(
        same(WorkspaceSwitchStyle::trackColor(true), WorkspaceTheme::adaptiveColor(0xB0E734, 0xC0FA3D)));
    EXPECT_TRUE(
        same(WorkspaceSwitchStyle::trackColor(false), WorkspaceTheme::adaptiveColor(0xE6EAF0, 0x3A3E47)));
    EXPECT_TRUE(
        same(WorkspaceSwitchStyle::knobColor(true), WorkspaceTheme::adaptiveColor(0x182007, 0x1B230C)));
    EXPECT_TRUE(
        same(WorkspaceSwitchStyle::knobColor(false), WorkspaceTheme::adaptiveColor(0x525B67, 0xB2B4BA)));
    EXPECT_EQ(WorkspaceSwitchStyle::trackOpacity(false), 0.55);
}

TEST(WorkspaceSwitch, TrackWidthAndDimming) {
    qvtest::KitScope scope(Appearance::Light, true);
    WorkspaceSwitch toggle("", WorkspaceSwitchStyle(false, false));
    toggle.resize(toggle.sizeHint());
    EXPECT_EQ(toggle.size(), QSize(39, 20));
    const QImage image = grabWidget(toggle);
    // Counts the pixels more than half covered along the middle row, where the rounded ends reach
    // full width. All 39 must be filled, so the track is not inset within the widget.
    int covered = 0;
    for (int x = 0; x < image.width(); ++x)
        if (pixelAt(image, x, 10).alpha() > 128) ++covered;
    EXPECT_EQ(covered, 39);
    // Off: the track's colour at the trailing end, the knob's at the leading end.
    const QColor track = pixelAt(image, 33, 10);
    EXPECT_TRUE(near(track.red(), 0xE6, 2) && near(track.blue(), 0xF0, 2)) << track.name().toStdString();
    const QColor knob = pixelAt(image, 11, 10);
    EXPECT_TRUE(near(knob.red(), 0x52, 2)) << knob.name().toStdString();

    // A click inverts the value; disabled, track and knob are at 0.55.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(toggle.isChecked());
    toggle.setEnabled(false);
    // 0.55 * 255 = 140.25, so about 140. The switch is now on and its knob has moved to the other
    // end, which leaves x 6 on bare track.
    EXPECT_TRUE(near(pixelAt(grabWidget(toggle), 6, 10).alpha(), 140, 1));
}

TEST(WorkspaceSwitch, DisabledLabelKeepsFullOpacity) {
    qvtest::KitScope scope(Appearance::Light, true);
    WorkspaceSwitch toggle(QStringLiteral("替换原图"));
    toggle.resize(toggle.sizeHint());
    toggle.setEnabled(false);
    const QImage image = grabWidget(toggle);
    const QRectF track = toggle.trackRect();
    // Glyph edges are antialiased and partly transparent, so the strongest pixel is taken. One
    // fully opaque pixel proves that the text is not dimmed, since dimming would lower them all.
    // The scan stops 8 short of the track to stay within the label.
    int maxLabelAlpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < static_cast<int>(track.left()) - 8; ++x)
            maxLabelAlpha = std::max(maxLabelAlpha, pixelAt(image, x, y).alpha());
    EXPECT_EQ(maxLabelAlpha, 255);
}

TEST(PanelMaterial, ReduceTransparencyIgnoresTheFill) {
    EXPECT_TRUE(
        same(PanelMaterial::fillColor(WorkspaceTheme::panelFill(), false), WorkspaceTheme::panelFill()));
    // With transparency reduced the fill passed in has no effect: the solid surface is returned
    // instead.
    EXPECT_TRUE(
        same(PanelMaterial::fillColor(WorkspaceTheme::panelFill(), true), WorkspaceTheme::solidSurface()));
    EXPECT_TRUE(same(PanelMaterial::borderColor(false), WorkspaceTheme::hairline()));
    EXPECT_TRUE(same(PanelMaterial::borderColor(true), WorkspaceTheme::adaptiveGray(0.75, 0.46)));

    // The panel is given a raised, translucent fill on purpose, so that the opaque colour at its
    // centre can only come from the preference.
    qvtest::KitScope scope(Appearance::Dark, true, /*reduceTransparency=*/true);
    PanelBackground panel(WorkspaceTheme::raisedPanelFill());
    panel.resize(100, 80);
    const QImage image = grabWidget(panel);
    EXPECT_EQ(pixelAt(image, 50, 40), QColor(0x22, 0x23, 0x24));
    const QColor border = pixelAt(image, 50, 0);
    // The dark border grey is 0.46 * 255 = 117.3, about 117, and must be fully opaque.
    EXPECT_TRUE(near(border.red(), 117, 2) && border.alpha() == 255) << border.name().toStdString();
}

TEST(WorkspaceHoverLayer, CoversAPlainWidgetAndTakesNoClicks) {
    qvtest::KitScope scope(Appearance::Light, true);
    QWidget row;
    row.resize(200, 40);
    // The row is the layer's Qt parent and deletes it, so the raw pointer needs no clean-up. The
    // layer takes the row's size as soon as it is made.
    auto* layer = new WorkspaceHoverLayer(&row, WorkspaceHoverLayer::roundedRect(8));
    EXPECT_EQ(layer->geometry(), row.rect());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Nothing may be drawn before hovering starts. The alpha found after it is then the highlight
    // alone, 0.08 * 255 = 20.4.
    EXPECT_EQ(qvtest::pixelAt(qvtest::grabWidget(row), 100, 20).alpha(), 0);
    layer->hover()->setHovering(true);
    const QColor c = qvtest::pixelAt(qvtest::grabWidget(row), 100, 20);
    EXPECT_TRUE(near(c.alpha(), 20, 1)) << c.alpha();  // primary text at 0.08
    // Qt holds back resize events while a widget is hidden, so the row is shown first for the
    // layer to learn of the new size.
    row.show();
    row.resize(300, 50);
    QApplication::processEvents();
    EXPECT_EQ(layer->geometry(), row.rect());
}

TEST(WorkspaceProgressBar, FillsTheShareDoneOnTheQuietTrack) {
    // The filled part: the share of the track, never narrower than a capsule.
    const QRectF track(0, 0, 100, 6);
    // Zero progress draws nothing at all. One hundredth would be 1 point wide and is raised to the
    // track's height of 6, so that its round ends still fit, and a share above 1 is cut to the
    // full track.
    EXPECT_EQ(0.0, WorkspaceProgressBar::filledRect(track, 0).width());
    EXPECT_EQ(6.0, WorkspaceProgressBar::filledRect(track, 0.01).width());
    EXPECT_EQ(50.0, WorkspaceProgressBar::filledRect(track, 0.5).width());
    EXPECT_EQ(100.0, WorkspaceProgressBar::filledRect(track, 1.5).width());

    for (Appearance look : {Appearance::Light, Appearance::Dark}) {
        qvtest::KitScope scope(look, true);
        WorkspaceProgressBar bar;
        bar.setRange(0, 1000);
        bar.setValue(500);
        // The bar is 12 high and its track 6, so the track covers y 3 to 9. Row 6 runs through its
        // middle and row 0 lies above it. At half done, x 25 is filled and x 75 is not.
        bar.resize(100, 12);
        EXPECT_DOUBLE_EQ(0.5, bar.fraction());
        const QImage image = grabWidget(bar);
        // Done: the switch's on colour; to do: the quiet fill; no text anywhere.
        const QColor on = look == Appearance::Light ? QColor(0xB0, 0xE7, 0x34) : QColor(0xC0, 0xFA, 0x3D);
        const QColor done = pixelAt(image, 25, 6);
        EXPECT_TRUE(near(done.red(), on.red(), 2) && near(done.green(), on.green(), 2) &&
                    near(done.blue(), on.blue(), 2))
            << done.name().toStdString();
        // The quiet fill is translucent, so its alpha is what tells the remaining track from the
        // opaque filled part.
        const QColor quiet = WorkspaceTheme::quietFill().resolve(look);
        EXPECT_TRUE(near(pixelAt(image, 75, 6).alpha(), quiet.alpha(), 2)) << pixelAt(image, 75, 6).alpha();
        EXPECT_EQ(0, pixelAt(image, 50, 0).alpha());  // above the 6-point track
    }
}
