// The pure rules of floating panels: timing, geometry, keys and the parent filter.
#include <gtest/gtest.h>

#include "PanelGeometry.h"
#include "PanelInputRules.h"
#include "WorkspacePanelTransition.h"

using namespace quorvane;

// The second flag outranks the first: once it is set the result is 0.12 whatever the first one
// says, which is what the last two rows pin down together.
TEST(WorkspacePanelTransition, Durations) {
    EXPECT_EQ(WorkspacePanelTransition::duration(false, false), 0.22);
    EXPECT_EQ(WorkspacePanelTransition::duration(true, false), 0.16);
    EXPECT_EQ(WorkspacePanelTransition::duration(false, true), 0.12);
    EXPECT_EQ(WorkspacePanelTransition::duration(true, true), 0.12);
}

// Each target is the fitting size centred on the parent, then pushed inside the available area.
// The first row gives x 100 + (600 - 200) / 2 = 300 and y 100 + (400 - 100) / 2 = 250. Beyond the
// right edge, the centred x of 900 is pulled back to 1000 - 400 = 600. A size larger than the area
// is cut down to it before it is placed.
TEST(PanelGeometry, InitialFrames) {
    const QRectF screen(0, 25, 1000, 700);  // available area: y 25 to 725
    const struct {
        const char* what;
        QRectF parent;
        std::optional<QRectF> visible;
        QSizeF fitting;
        bool reduceMotion;
        QRectF target;
        // The slide begins up to 7 below the target, but never so low that the panel leaves the
        // area. With the area ending at 353 and the target ending at 350, 3 are left, so the start
        // is 253. A target already touching the bottom does not slide.
        double startY;
    } rows[] = {
        {"centred", {100, 100, 600, 400}, screen, {200, 100}, false, {300, 250, 200, 100}, 257},
        {"beyond the right edge", {800, 100, 600, 400}, screen, {400, 100}, false, {600, 250, 400, 100}, 257},
        {"beyond the left edge", {-500, 100, 600, 400}, screen, {400, 100}, false, {0, 250, 400, 100}, 257},
        {"beyond the top edge", {100, -400, 600, 400}, screen, {200, 300}, false, {300, 25, 200, 300}, 32},
        {"beyond the bottom edge",
         {100, 600, 600, 400},
         screen,
         {200, 300},
         false,
         {300, 425, 200, 300},
         425},
        {"3 above the bottom slides 3",
         {100, 100, 600, 400},
         QRectF(0, 0, 1000, 353),
         {200, 100},
         false,
         {300, 250, 200, 100},
         253},
        {"reduce motion does not slide",
         {100, 100, 600, 400},
         screen,
         {200, 100},
         true,
         {300, 250, 200, 100},
         250},
        {"larger than the area", {100, 100, 600, 400}, screen, {1200, 900}, false, {0, 25, 1000, 700}, 25},
        {"no screen: the parent stands in",
         {100, 100, 600, 400},
         std::nullopt,
         {700, 100},
         false,
         {100, 250, 600, 100},
         257},
    };
    for (const auto& r : rows) {
        const auto f = PanelGeometry::initialFrames(r.parent, r.visible, r.fitting, r.reduceMotion);
        EXPECT_EQ(f.target, r.target) << r.what;
        // The start frame may differ from the target in y alone, so x, width and height are taken
        // from the target here.
        EXPECT_EQ(f.start, QRectF(r.target.x(), r.startY, r.target.width(), r.target.height())) << r.what;
    }
}

// Two bands of 24 count as edges: x from 0 up to but not including 24, and x from width - 24 up to
// but not including width. At width 300 the right band therefore starts at 276. At width 40 it
// starts at 16, before the left band ends, so the two overlap and leave no middle.
TEST(PanelGeometry, EdgeDoubleClick) {
    const struct {
        double x, width;
        bool toggles;
    } rows[] = {
        {23.9, 300, true},   {24, 300, false},   {150, 300, false}, {276, 300, true},
        {275.9, 300, false}, {299.9, 300, true}, {300, 300, false}, {-0.1, 300, false},
        {0, 300, true},      {24, 48, true},     {30, 40, true},  // narrow panels toggle everywhere
    };
    for (const auto& r : rows)
        EXPECT_EQ(PanelGeometry::isEdgeDoubleClick(r.x, r.width), r.toggles) << r.x << " " << r.width;
}

TEST(PanelGeometry, RestoreScreenAndFit) {
    const std::vector<PanelGeometry::Screen> screens = {
        {{0, 0, 1000, 800}, {0, 25, 1000, 775}},
        {{1000, 0, 800, 600}, {1000, 0, 800, 560}},
    };
    EXPECT_EQ(PanelGeometry::screenContaining({100, 100, 200, 200}, screens), std::optional<size_t>(0));
    EXPECT_EQ(PanelGeometry::screenContaining({1100, 100, 200, 200}, screens), std::optional<size_t>(1));
    // The centre sits on the border the two screens share. The left side of a rectangle belongs to
    // it and the right side does not, so the second screen wins.
    EXPECT_EQ(PanelGeometry::screenContaining({900, 100, 200, 200}, screens),
              std::optional<size_t>(1));  // centre x 1000
    EXPECT_EQ(PanelGeometry::screenContaining({3000, 100, 200, 200}, screens), std::nullopt);

    // The area ends at x 1000 and y 800, which gives the limits below: 1000 - 200 = 800 and 800 -
    // 200 = 600 for the panel pushed in from the lower right.
    const QRectF v(0, 25, 1000, 775);
    EXPECT_EQ(PanelGeometry::fitInto({100, 100, 200, 200}, v), QRectF(100, 100, 200, 200));
    EXPECT_EQ(PanelGeometry::fitInto({900, 700, 200, 200}, v), QRectF(800, 600, 200, 200));
    EXPECT_EQ(PanelGeometry::fitInto({-50, 0, 200, 200}, v), QRectF(0, 25, 200, 200));
    // Size is reduced before position is settled: 1400 by 900 becomes 1000 by 775, after which the
    // area's origin is the one place left.
    EXPECT_EQ(PanelGeometry::fitInto({500, 500, 1400, 900}, v), QRectF(0, 25, 1000, 775));
}

// A panel that is already dismissing drops the event before anything else is looked at, even one
// that is not a key press. The keypad modifier is ignored, since Qt sets it for the Enter key of
// the numeric pad, while the other modifiers tried here turn the key back into a normal one.
TEST(PanelInputRules, KeyRule) {
    using O = PanelInputRules::KeyOutcome;
    // A default-constructed flag set is empty, so this stands for no modifier held.
    const Qt::KeyboardModifiers none;
    const struct {
        bool dismissing, keyPress;
        int key;
        Qt::KeyboardModifiers mods;
        bool closesOnReturn;
        O want;
    } rows[] = {
        {false, true, Qt::Key_Escape, none, false, O::Dismiss},
        {false, true, Qt::Key_Escape, Qt::ShiftModifier, false, O::Normal},
        {false, true, Qt::Key_Escape, Qt::ControlModifier, false, O::Normal},
        {false, true, Qt::Key_Escape, Qt::MetaModifier, false, O::Normal},
        {false, true, Qt::Key_Escape, Qt::KeypadModifier, false, O::Dismiss},
        {false, true, Qt::Key_Return, none, false, O::Normal},
        {false, true, Qt::Key_Return, none, true, O::Dismiss},
        {false, true, Qt::Key_Enter, Qt::KeypadModifier, true, O::Dismiss},
        {false, true, Qt::Key_Return, Qt::AltModifier, true, O::Normal},
        {false, true, Qt::Key_A, none, true, O::Normal},
        {false, false, Qt::Key_Escape, none, true, O::Normal},  // not a key press
        {true, false, 0, none, false, O::Drop},
        {true, true, Qt::Key_Escape, none, false, O::Drop},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PanelInputRules::keyOutcome(r.dismissing, r.keyPress, r.key, r.mods, r.closesOnReturn),
                  r.want)
            << r.key << " " << r.mods.toInt();
}

// One combination toggles, and the rows for Pass that use an edge, middle or right click each
// change a single input of it. A wrong result thus points at the condition that was not honoured.
TEST(PanelInputRules, ParentFilter) {
    using O = PanelInputRules::ParentOutcome;
    // An x of 10 in a width of 300 lies in the left edge band of 24; the right-button click below
    // differs from this one in its second field alone.
    const PanelInputRules::PanelClick edge{true, true, 10, 300};
    const PanelInputRules::PanelClick middle{true, true, 150, 300};
    const PanelInputRules::PanelClick rightButton{true, false, 10, 300};
    const PanelInputRules::PanelClick other{};
    // When the first argument is true the event is dropped, whatever the click was.
    EXPECT_EQ(PanelInputRules::parentOutcome(true, false, true, false, other), O::Drop);
    EXPECT_EQ(PanelInputRules::parentOutcome(true, true, true, true, other),
              O::Drop);  // also while fading out
    EXPECT_EQ(PanelInputRules::parentOutcome(false, true, true, false, edge), O::ToggleAndDrop);
    EXPECT_EQ(PanelInputRules::parentOutcome(false, false, true, false, edge), O::Pass);
    EXPECT_EQ(PanelInputRules::parentOutcome(false, true, true, true, edge), O::Pass);
    EXPECT_EQ(PanelInputRules::parentOutcome(false, true, true, false, middle), O::Pass);
    EXPECT_EQ(PanelInputRules::parentOutcome(false, true, true, false, rightButton), O::Pass);
    EXPECT_EQ(PanelInputRules::parentOutcome(false, true, false, false, edge), O::Pass);
    EXPECT_EQ(PanelInputRules::parentOutcome(false, false, true, false, other), O::Pass);
}
