// Icons, the spinner and the fading scroll view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "DesignIcon.h"
#include "DesignIconImage.h"
#include "FadingScrollState.h"
#include "FadingScrollView.h"
#include "ScrollFade.h"
#include "WorkspaceScroller.h"
#include "WorkspaceSpinner.h"
#include "kit_test_support.h"

using namespace quorvane;
using qvtest::grabWidget;
using qvtest::pixelAt;

namespace {
const QStringList kIconNames = {
    "upload",       "photo",        "warning",       "folder",       "help",           "history",
    "reset-output", "chevron-left", "chevron-right", "chevron-down", "chevron-picker", "checkmark",
    "spinner",      "zoom-in",      "zoom-out",      "expand",       "restore"};
}

TEST(DesignIcon, EveryNamedIconShipsAndLoadsOnce) {
    DesignIcon::setSource(nullptr);
    for (const QString& name : kIconNames) {
        const auto first = DesignIcon::cachedImage(name);
        ASSERT_NE(first, nullptr) << name.toStdString();
        EXPECT_EQ(first, DesignIcon::cachedImage(name)) << name.toStdString();
        EXPECT_FALSE(first->naturalSize().isEmpty());
    }
    EXPECT_EQ(DesignIcon::cachedImage("no-such-icon"), nullptr);
    EXPECT_EQ(DesignIcon::cachedImage("../upload"), nullptr);
}

TEST(DesignIcon, FailedNamesAreLookedUpAgain) {
    int lookups = 0;
    DesignIcon::setSource([&](const QString& name) -> std::optional<QByteArray> {
        ++lookups;
        if (name == "broken") return QByteArray("<svg not really");
        if (name == "dot")
            return QByteArray(
                R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4"/></svg>)");
        return std::nullopt;
    });
    EXPECT_EQ(DesignIcon::cachedImage("missing"), nullptr);
    EXPECT_EQ(DesignIcon::cachedImage("missing"), nullptr);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(DesignIcon::cachedImage("broken"), nullptr);
    EXPECT_EQ(lookups, 3);
    const auto dot = DesignIcon::cachedImage("dot");
    EXPECT_EQ(DesignIcon::cachedImage("dot"), dot);
    EXPECT_EQ(lookups, 4);

    // A missing icon keeps its square and draws nothing.
    DesignIcon missing("missing", 16);
    EXPECT_EQ(missing.size(), QSize(16, 16));
    const QImage image = grabWidget(missing);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(pixelAt(image, x, y).alpha(), 0);
    DesignIcon::setSource(nullptr);
}

TEST(DesignIcon, TemplateIsDrawnInTheForeground) {
    DesignIcon::setSource(nullptr);
    qvtest::KitScope scope(Appearance::Light);
    DesignIcon icon("checkmark", 24);
    icon.setColor(AdaptiveColor(QColor(200, 30, 40)));
    const QImage image = grabWidget(icon);
    int inked = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const QColor c = pixelAt(image, x, y);
            if (c.alpha() < 200) continue;
            ++inked;
            EXPECT_TRUE(qvtest::near(c.red(), 200, 3) && qvtest::near(c.green(), 30, 3))
                << c.name().toStdString();
        }
    EXPECT_GT(inked, 10);
    // The warning icon keeps its own colours.
    DesignIcon warning("warning", 24, false);
    const QImage w = grabWidget(warning);
    const QColor amber = pixelAt(w, 12, 20);
    EXPECT_GT(amber.red(), 200);
    EXPECT_LT(amber.blue(), 100);
}

TEST(DesignIcon, PanelCloseIsTwoStrokes) {
    const auto lines = DesignIcon::closeCrossLines(12);
    EXPECT_EQ(lines[0], QLineF(2, 2, 10, 10));
    EXPECT_EQ(lines[1], QLineF(10, 2, 2, 10));
    EXPECT_EQ(DesignIcon::closeCrossLineWidth(12), 1.5);
    for (bool isTemplate : {true, false}) {
        DesignIcon icon(DesignIcon::kPanelClose, 12, isTemplate);
        icon.setColor(AdaptiveColor(QColor(0, 0, 255)));
        const QImage image = grabWidget(icon);
        EXPECT_EQ(pixelAt(image, 6, 6), QColor(0, 0, 255));  // the crossing
        EXPECT_EQ(pixelAt(image, 6, 1).alpha(), 0);
    }
}

TEST(WorkspaceSpinner, Rotation) {
    const double step = -30.0 * 0.017453292519943295;
    const struct {
        double t;
        bool reduce;
        double want;
    } rows[] = {
        {1.1, false, step},
        {1.0, false, 0.0},
        {2.0, false, step},
        {0.95, false, 11 * step},
        {0.96, false, 0.0},
        {1.1, true, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0.0},
        {std::numeric_limits<double>::infinity(), false, 0.0},
        {-0.1, false, -step},  // truncation toward zero, remainder keeps its sign
    };
    for (const auto& r : rows) EXPECT_NEAR(WorkspaceSpinner::rotation(r.t, r.reduce), r.want, 1e-12) << r.t;
}

TEST(WorkspaceSpinner, StandsStillUnderReduceMotion) {
    qvtest::KitScope scope(Appearance::Light, /*reduceMotion=*/true);
    WorkspaceSpinner spinner;
    spinner.show();
    EXPECT_FALSE(spinner.isTicking());
    AccessibilityPreferences::shared().setReduceMotion(false);
    EXPECT_TRUE(spinner.isTicking());
    spinner.hide();
    EXPECT_FALSE(spinner.isTicking());
}

TEST(ScrollFade, FromScrollGeometry) {
    const struct {
        double offset, content, container, insetTop, insetBottom;
        ScrollFade want;
    } rows[] = {
        {0, 100, 200, 0, 0, {0, 0}},                                     // shorter than the view
        {10, 210, 200, 0, 0, {10, 0}},                                   // scrolled to the end
        {100, 600, 200, 0, 0, {22, 22}},                                 // 300 more below
        {0, 230, 200, 0, 0, {0, 22}},    {-5, 300, 200, 0, 0, {0, 22}},  // rubber band above the top
        {0, 300, 200, 8, 0, {8, 22}},    {std::nan(""), 300, 200, 0, 0, {0, 0}},
    };
    for (const auto& r : rows) {
        const ScrollFade f =
            ScrollFade::fromScrollGeometry(r.offset, r.content, r.container, r.insetTop, r.insetBottom);
        EXPECT_EQ(f, r.want) << r.offset << " " << r.content;
    }
}

TEST(ScrollFade, FromContentFrame) {
    EXPECT_EQ(ScrollFade::fromContentFrame(QRectF(0, -10, 100, 210), 200), (ScrollFade{10, 0}));
    EXPECT_EQ(ScrollFade::fromContentFrame(QRectF(0, -100, 100, 600), 200), (ScrollFade{22, 22}));
    EXPECT_EQ(ScrollFade::fromContentFrame(QRectF(0, 0, 100, 100), 200), (ScrollFade{0, 0}));
    EXPECT_EQ(ScrollFade::fromContentFrame(QRectF(0, 5, 100, 100), 200), (ScrollFade{0, 0}));
}

TEST(FadingScrollView, MaskStops) {
    using S = FadingScrollView::MaskStop;
    const struct {
        ScrollFade fade;
        double h;
        std::array<S, 4> want;
    } rows[] = {
        {{0, 0}, 200, {{{0, true}, {0, true}, {1, true}, {1, true}}}},
        {{10, 0}, 200, {{{0, false}, {0.05, true}, {1, true}, {1, true}}}},
        {{22, 22}, 30, {{{0, false}, {0.5, true}, {0.5, true}, {1, false}}}},
        {{0, 22}, 0, {{{0, true}, {0, true}, {0.5, true}, {1, false}}}},  // height 0 counts as 1
    };
    for (const auto& r : rows) {
        const auto stops = FadingScrollView::maskStops(r.fade, r.h);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(stops[i].location, r.want[i].location, 1e-12) << i;
            EXPECT_EQ(stops[i].opaque, r.want[i].opaque) << i;
        }
    }
}

TEST(FadingScrollView, FadesFollowScrollingAndMaskTheEdges) {
    // The view inside a window, as it always is (a window paints its own
    // background, which would hide the fade).
    QWidget behind;
    auto* view = new FadingScrollView(&behind);
    auto* content = new QWidget();
    content->setFixedHeight(600);
    view->setContent(content);
    // Content that paints itself green (setContent keeps the content clear).
    content->setAutoFillBackground(true);
    QPalette p = content->palette();
    p.setColor(QPalette::Window, QColor(0, 128, 0));
    content->setPalette(p);
    behind.resize(200, 200);
    view->resize(200, 200);
    behind.show();
    QApplication::processEvents();
    int writes = 0;
    QObject::connect(&view->state(), &FadingScrollState::fadeChanged, [&] { ++writes; });
    EXPECT_EQ(view->state().fade(), (ScrollFade{0, 22}));
    view->verticalScrollBar()->setValue(100);
    EXPECT_EQ(view->state().fade(), (ScrollFade{22, 22}));
    view->verticalScrollBar()->setValue(120);  // both still at 22: nothing written
    EXPECT_EQ(writes, 1);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_EQ(view->state().fade().bottom, 0);

    // The viewport is masked: clear at the top edge (what lies behind the view
    // shows there), the content in full in the middle.
    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    const int mid = view->viewport()->height() / 2;
    EXPECT_GT(pixelAt(image, 50, mid).green(), 100);
    EXPECT_EQ(255, pixelAt(image, 50, mid).alpha());
    EXPECT_LT(pixelAt(image, 50, 0).alpha(), 40);
}

TEST(WorkspaceScroller, ThumbGeometry) {
    using S = WorkspaceScroller;
    // Nothing to scroll: the thumb fills the track.
    EXPECT_EQ(200.0, S::thumbLength(200, 0, 200));
    // Twice as much content as page: half the track.
    EXPECT_EQ(100.0, S::thumbLength(200, 200, 200));
    // Far more content: never shorter than 24 points.
    EXPECT_EQ(24.0, S::thumbLength(200, 100000, 200));
    EXPECT_EQ(0.0, S::thumbOffset(200, 200, 200, 0));
    EXPECT_EQ(50.0, S::thumbOffset(200, 200, 200, 100));
    EXPECT_EQ(100.0, S::thumbOffset(200, 200, 200, 400));  // past the end: at the end
}

TEST(WorkspaceScroller, OverlaysTheViewAndMirrorsItsScrollBar) {
    QWidget window;
    auto* view = new FadingScrollView(&window);
    auto* content = new QWidget();
    content->setFixedHeight(600);
    view->setContent(content);
    window.resize(200, 200);
    view->resize(200, 200);
    window.show();
    QApplication::processEvents();
    WorkspaceScroller* scroller = view->scroller();
    ASSERT_NE(nullptr, scroller);
    // The stock bar never shows; the kit's lies over the right edge, and the
    // content keeps the view's full width.
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_EQ(view->width(), scroller->geometry().right() + 1);
    EXPECT_EQ(view->viewport()->width(), content->width());
    // Both ways: the view's bar moves the scroller, the scroller scrolls the view.
    view->verticalScrollBar()->setValue(100);
    EXPECT_EQ(100, scroller->value());
    scroller->setValue(scroller->maximum());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), view->verticalScrollBar()->value());
    // Content that fits: no scroller.
    content->setFixedHeight(50);
    QApplication::processEvents();
    EXPECT_FALSE(scroller->isVisible());
}

TEST(FadingScrollView, ContentInheritsTheTextColourAroundIt) {
    // A label inside the view takes the text colour of the panel the view sits
    // in, as it would outside the view (the dark look's light text included).
    QWidget panel;
    QPalette palette = panel.palette();
    const QColor light(0xF3, 0xF3, 0xF4);
    palette.setColor(QPalette::WindowText, light);
    panel.setPalette(palette);
    auto* view = new FadingScrollView(&panel);
    auto* label = new QLabel(QStringLiteral("第 1 批"));
    view->setContent(label);
    panel.show();
    QApplication::processEvents();
    EXPECT_EQ(light, label->palette().color(QPalette::WindowText));
}
