// The main window's plain rules: the column formula, the drop slot of a
// drag-reorder, the footer's items, the pop-up ids, the quality help's texts and
// the text "复制诊断编号" copies.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "FooterRules.h"
#include "QueueKeyboardShortcuts.h"
#include "QualityHelpText.h"
#include "QueueReorderRules.h"
#include "QueueRowModel.h"
#include "WorkspaceLayout.h"
#include "WorkspaceSheet.h"

using namespace quorvane;

TEST(WorkspaceLayout, ColumnFormula) {
    // W (the column area), the share, and the preview and queue widths.
    const struct {
        double width, share, preview, queue;
    } cases[] = {
        // An 800-point window: W = 752, A = 736, M = 406; 0.377 × 736 < 352.
        {752, 0.377, 352, 384},
        // A wide window keeps the share: 0.377 × 1336 = 503.67.
        {1352, 0.377, 0.377 * 1336, 1336 - 0.377 * 1336},
        // As far right as it goes: never below 352.
        {1352, 0.0, 352, 984},
        // As far left as it goes: the queue keeps 330.
        {1352, 1.0, 1006, 330},
        // Too narrow for both: the preview keeps 352, the queue gets the rest.
        {600, 0.5, 352, 232},
    };
    for (const auto& c : cases) {
        const WorkspaceLayout::Columns columns = WorkspaceLayout::columns(c.width, c.share);
        EXPECT_DOUBLE_EQ(c.width - 16, columns.available) << c.width;
        EXPECT_NEAR(c.preview, columns.preview, 1e-9) << c.width << " " << c.share;
        EXPECT_NEAR(c.queue, columns.queue, 1e-9) << c.width << " " << c.share;
    }
    EXPECT_DOUBLE_EQ(406, WorkspaceLayout::columns(752, 0.377).maximumPreview);
    // The divider stores a share, so a resized window keeps the proportion.
    const double share = WorkspaceLayout::share(600, 1336, 0.377);
    EXPECT_DOUBLE_EQ(600.0 / 1336, share);
    EXPECT_NEAR(600.0 / 1336 * 1736, WorkspaceLayout::columns(1752, share).preview, 1e-9);
    EXPECT_DOUBLE_EQ(0.377, WorkspaceLayout::share(600, 0, 0.377));
}

TEST(QueueReorderRules, DropSlot) {
    const std::vector<std::string> order{"a", "b", "c"};
    const struct {
        std::string dragged;
        double x, y;
        std::optional<QueueDropTarget> target;
    } cases[] = {
        // The examples: dragging row 0 of three.
        {"a", 5, 10, QueueDropTarget{"a", false}},
        {"a", 5, 30, QueueDropTarget{"b", false}},
        {"a", 5, 120, QueueDropTarget{"c", true}},
        {"a", 5, 139, std::nullopt},
        // Pressed 10 below the top of a and released 120 lower: after c.
        {"a", 5, 130, QueueDropTarget{"c", true}},
        // The switch from before a row to after it lies 24 below its top.
        {"c", 5, 23.9, QueueDropTarget{"c", false}},
        {"c", 5, 24, QueueDropTarget{"c", true}},
        {"c", 5, 46, QueueDropTarget{"c", true}},
        {"c", 5, 46.5, std::nullopt},
        // Up to 2 points above the first row still counts; rows below are found
        // from their own coordinates.
        {"b", 5, -48, QueueDropTarget{"a", false}},
        {"b", 5, -48.5, std::nullopt},
        {"b", 5, -23, QueueDropTarget{"a", false}},
        {"b", 5, -22, QueueDropTarget{"b", false}},
        // Left of the list or at its right edge: nothing.
        {"a", -0.5, 30, std::nullopt},
        {"a", 300, 30, std::nullopt},
        {"a", 299.5, 30, QueueDropTarget{"b", false}},
        // A row no longer queued: nothing.
        {"d", 5, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.target, QueueReorderRules::dropTarget(order, c.dragged, QPointF(c.x, c.y), 300))
            << c.dragged << " at " << c.x << ", " << c.y;
    }
}

TEST(QueueReorderRules, DragGesture) {
    EXPECT_FALSE(QueueReorderRules::isDrag(QPointF(4, 0)));
    EXPECT_FALSE(QueueReorderRules::isDrag(QPointF(3, 3.9)));
    EXPECT_TRUE(QueueReorderRules::isDrag(QPointF(3, 4)));
    EXPECT_TRUE(QueueReorderRules::isDrag(QPointF(0, -5)));
    EXPECT_TRUE(QueueReorderRules::dragAllowed(false, 2));
    EXPECT_FALSE(QueueReorderRules::dragAllowed(false, 1));
    EXPECT_FALSE(QueueReorderRules::dragAllowed(true, 5));
}

TEST(FooterRules, ItemsFollowTheModels) {
    using In = FooterRules::Inputs;
    // Idle with an empty queue: start shown but disabled; the engine button.
    FooterRules::Items idle = FooterRules::items(In{});
    EXPECT_TRUE(idle.startShown);
    EXPECT_FALSE(idle.startEnabled);
    EXPECT_FALSE(idle.stopShown);
    EXPECT_TRUE(idle.engineShown);
    EXPECT_TRUE(idle.engineEnabled);
    EXPECT_FALSE(idle.engineHighlighted);
    EXPECT_FALSE(idle.appUpdateShown);
    EXPECT_FALSE(idle.progressShown);
    EXPECT_FALSE(idle.updaterSpinnerShown);

    // A user-started application check: start disabled, the spinner instead of
    // the progress unless an import runs, the update items disabled.
    FooterRules::Items checking = FooterRules::items(In{.canStart = true, .updaterHasStatus = true});
    EXPECT_FALSE(checking.startEnabled);
    EXPECT_TRUE(checking.updaterSpinnerShown);
    EXPECT_FALSE(checking.engineEnabled);
    EXPECT_FALSE(FooterRules::items(In{.working = true, .importing = true, .updaterHasStatus = true})
                     .updaterSpinnerShown);
    EXPECT_FALSE(FooterRules::items(In{.canStart = true, .sessionInProgress = true}).startEnabled);

    // Both updates found: only the application's; the engine's returns after.
    FooterRules::Items both = FooterRules::items(In{.engineAvailable = true, .hasAvailableVersion = true});
    EXPECT_TRUE(both.appUpdateShown);
    EXPECT_TRUE(both.appUpdateEnabled);
    EXPECT_FALSE(both.engineShown);
    FooterRules::Items engine = FooterRules::items(In{.engineAvailable = true});
    EXPECT_TRUE(engine.engineShown);
    EXPECT_TRUE(engine.engineHighlighted);
    // The user's own engine check: quiet, with the spinner, disabled.
    FooterRules::Items own = FooterRules::items(In{.engineAvailable = true, .engineCheckingManually = true});
    EXPECT_FALSE(own.engineHighlighted);
    EXPECT_TRUE(own.engineSpinner);
    EXPECT_FALSE(own.engineEnabled);
    EXPECT_FALSE(FooterRules::items(In{.working = true, .hasAvailableVersion = true}).appUpdateEnabled);

    // The Eagle offer hides while the queue works; enabled unless a check runs.
    EXPECT_TRUE(FooterRules::items(In{.hasEagleRelease = true}).eagleShown);
    EXPECT_FALSE(FooterRules::items(In{.working = true, .hasEagleRelease = true}).eagleShown);
    EXPECT_FALSE(
        FooterRules::items(In{.engineCheckingManually = true, .hasEagleRelease = true}).eagleEnabled);

    // A batch: progress and stop, no reveal even with outputs; after it, reveal.
    FooterRules::Items busy = FooterRules::items(In{.busy = true, .working = true, .hasOutputs = true});
    EXPECT_TRUE(busy.progressShown);
    EXPECT_TRUE(busy.stopShown);
    EXPECT_FALSE(busy.startShown);
    EXPECT_FALSE(busy.revealShown);
    EXPECT_TRUE(FooterRules::items(In{.hasOutputs = true}).revealShown);

    EXPECT_EQ("正在压缩…", FooterRules::statusLine(true, "正在压缩…", true, "正在检查更新…", "x"));
    EXPECT_EQ("正在检查更新…", FooterRules::statusLine(false, "a", true, "正在检查更新…", "x"));
    EXPECT_EQ("x", FooterRules::statusLine(false, "a", false, "", "x"));
}

TEST(WorkspaceSheet, Ids) {
    EXPECT_EQ("file:///home/u/%E5%9B%BE%20a.png",
              WorkspaceSheet::preview("/home/u/图 a.png", std::nullopt).id());
    CompressionReport report;
    report.id = QUuid("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}");
    EXPECT_EQ("3F2504E0-4F89-41D3-9A0C-0305E82C3301", WorkspaceSheet::report(report).id());
    EagleRelease release;
    release.version = "1.2.3";
    EXPECT_EQ("eagle-1.2.3", WorkspaceSheet::eagleUpdate(release).id());
    EXPECT_EQ("confirm-original-replacement", WorkspaceSheet::confirmReplacement().id());
    EXPECT_EQ("history", WorkspaceSheet::history().id());
    // Two notices with the same texts are two pop-ups.
    EXPECT_NE(WorkspaceSheet::update(UpdateNotice("a", "b")).id(),
              WorkspaceSheet::update(UpdateNotice("a", "b")).id());
    EXPECT_EQ(OutputFormat::jpg, WorkspaceSheet::preview("/a.png", OutputFormat::jpg).previewInitialFormat());
}

TEST(QualityHelpText, CellsAndNotes) {
    using Q = ExportQuality;
    using F = OutputFormat;
    const struct {
        F format;
        Q quality;
        const char* text;
    } cells[] = {
        {F::png, Q::lossless, "保留尺寸，优先画质"},
        {F::png, Q::balanced, "保留尺寸，兼顾体积\n体积减少 70%–80%"},
        {F::webp, Q::balanced, "保留尺寸，兼顾体积\n体积减少 90%–95%"},
        {F::jpg, Q::balanced, "保留尺寸，兼顾体积\n体积减少 40%–60%"},
        {F::png, Q::extreme, "可能缩小尺寸\n体积减少 90%–95%"},
        {F::webp, Q::extreme, "可能缩小尺寸\n体积减少 97%–99%"},
        {F::jpg, Q::extreme, "保留尺寸，优先缩小体积"},
        {F::pdf, Q::lossless, "细节优先\n适合打印或放大\n内嵌图 300 DPI"},
        {F::pdf, Q::balanced, "兼顾清晰和体积\n适合日常分享\n内嵌图 144 DPI"},
        {F::pdf, Q::extreme, "优先缩小体积\n适合限体积上传\n内嵌图 72 DPI"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(QString::fromUtf8(c.text), QualityHelpText::cell(c.format, c.quality));
    const QStringList notes = QualityHelpText::notes();
    ASSERT_EQ(5, notes.size());
    EXPECT_EQ("PDF／AI 转图片按页导出，三个档位依次为 300 / 144 / 72 DPI。", notes[1]);
    EXPECT_EQ("压缩已有 PDF 会保留页面尺寸，按需压缩内嵌图片，可能精简 AI 编辑数据。", notes[3]);
}

TEST(QueueRowModel, DiagnosticClipboardText) {
    EXPECT_EQ("", diagnosticClipboardText({}));
    EXPECT_EQ("A1", diagnosticClipboardText({"A1"}));
    EXPECT_EQ("A1\nB2\nC3", diagnosticClipboardText({"A1", "B2", "C3"}));
}

TEST(QueueKeyboardShortcuts, KeysAndRepeats) {
    using K = QueueKeyboardShortcuts;
    using O = K::Outcome;
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        O outcome;
    } cases[] = {
        {Qt::Key_A, Qt::ControlModifier, false, O::SelectAll},
        {Qt::Key_A, Qt::ControlModifier | Qt::KeypadModifier, false, O::SelectAll},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false, O::Pass},
        {Qt::Key_A, Qt::NoModifier, false, O::Pass},
        {Qt::Key_Delete, Qt::NoModifier, false, O::RemoveSelection},
        {Qt::Key_Delete, Qt::KeypadModifier, false, O::RemoveSelection},
        {Qt::Key_Backspace, Qt::NoModifier, false, O::RemoveSelection},
        {Qt::Key_Backspace, Qt::NoModifier, true, O::Swallow},
        {Qt::Key_Delete, Qt::ShiftModifier, false, O::Pass},
        {Qt::Key_Delete, Qt::AltModifier, false, O::Pass},
        {Qt::Key_Delete, Qt::ControlModifier, false, O::Pass},
        {Qt::Key_Delete, Qt::ShiftModifier, true, O::Pass},
    };
    for (const auto& c : cases) EXPECT_EQ(c.outcome, K::outcome(c.key, c.modifiers, c.repeat)) << c.key;

    EXPECT_FALSE(K::isRepeat(false, false, std::nullopt, 100));
    EXPECT_TRUE(K::isRepeat(true, false, std::nullopt, 100));
    // Repeats sent as presses alone: the key is still down.
    EXPECT_TRUE(K::isRepeat(false, true, std::nullopt, 100));
    // Repeats sent as a release and a press stamped alike.
    EXPECT_TRUE(K::isRepeat(false, false, 100ul, 100));
    EXPECT_FALSE(K::isRepeat(false, false, 90ul, 100));
}

// The window's filter over key events stamped by hand: a release and a press of
// the same moment are a repeat only back to back; another key between them (fast
// typing stamped alike) makes the press a press of its own.
TEST(QueueKeyboardShortcuts, ReleaseAndPressStampedAlikeAreARepeatOnlyBackToBack) {
    QWidget window;
    int removals = 0;
    QueueKeyboardShortcuts keys(
        &window, [] { return false; },
        [&] {
            ++removals;
            return true;
        });
    const auto send = [&](QEvent::Type type, int key, unsigned long at) {
        QKeyEvent event(type, key, Qt::NoModifier);
        event.setTimestamp(at);
        QApplication::sendEvent(&window, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Delete, 100);
    EXPECT_EQ(1, removals);
    // Held: the window system repeats with a release and a press at one moment.
    send(QEvent::KeyRelease, Qt::Key_Delete, 130);
    send(QEvent::KeyPress, Qt::Key_Delete, 130);
    send(QEvent::KeyRelease, Qt::Key_Delete, 160);
    send(QEvent::KeyPress, Qt::Key_Delete, 160);
    send(QEvent::KeyRelease, Qt::Key_Delete, 200);
    EXPECT_EQ(1, removals);
    // Shift+A typed, then Delete, all within the release's moment.
    send(QEvent::KeyPress, Qt::Key_Shift, 200);
    send(QEvent::KeyPress, Qt::Key_A, 200);
    send(QEvent::KeyRelease, Qt::Key_A, 200);
    send(QEvent::KeyRelease, Qt::Key_Shift, 200);
    send(QEvent::KeyPress, Qt::Key_Delete, 200);
    EXPECT_EQ(2, removals);
    send(QEvent::KeyRelease, Qt::Key_Delete, 210);
    send(QEvent::KeyPress, Qt::Key_Backspace, 210);
    EXPECT_EQ(3, removals);
}
