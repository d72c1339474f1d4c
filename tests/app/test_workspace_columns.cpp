// The main window's columns and what the queue list keeps for a drag, in
// process: at 800 × 600 the queue column is 384 wide and the side column 352; a
// share set by the divider survives resizes; the preview pane returns to the
// original when the focus moves and when a batch starts; "复制诊断编号" copies the
// row's numbers; the keyboard monitor leaves Ctrl+A to a text field of the window.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QThread>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

#include "DropZone.h"
#include "ExportSettingsPanel.h"
#include "FooterBar.h"
#include "PreviewDivider.h"
#include "PreviewPane.h"
#include "QueueListView.h"
#include "QueueRowView.h"
#include "QueueServices.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "Workspace.h"
#include "WorkspaceState.h"
#include "WorkspaceWindow.h"
#include "event_loop.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::runUntil;

namespace {

// A batch runner that compresses nothing. It keeps the request's images and the callbacks, and the
// test plays the batch by calling them, so the queue stays busy until the test calls onFinished.
class Runner : public BatchRunner {
  public:
    struct Run : RunningBatch {
        BatchCallbacks callbacks;
        std::function<void()> onFinished;
        std::vector<Vanto> vantos;
        void cancel() override {}
    };
    std::shared_ptr<RunningBatch> run(BatchRequest request, BatchCallbacks callbacks, Executor&,
                                      std::function<void()> onFinished) override {
        // Each run replaces the last one, so a reference taken from it is good only until the next
        // batch starts, unless someone else holds the run.
        last = std::make_shared<Run>();
        last->vantos = request.vantos;
        last->callbacks = std::move(callbacks);
        last->onFinished = std::move(onFinished);
        return last;
    }
    std::shared_ptr<Run> last;
};

// Records what would have been opened or shown, so no real file manager appears during the tests.
class Files : public FileManager {
  public:
    void openFolder(const QString& path) override { opened << path; }
    void showFiles(const QStringList& paths) override { shown << paths; }
    QStringList opened;
    QList<QStringList> shown;
};

class WorkspaceColumnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The queue and the window get the addresses of runner and files. Those are declared above
        // them and so outlive both, and the window, declared last, goes before the queue it refers
        // to.
        queue = std::make_unique<VantoQueue>(QString::fromStdString(dir.path() + "/history"), store,
                                             QueueServices{.batchRunner = &runner});
        window = std::make_unique<WorkspaceWindow>(*queue, WorkspaceModels{}, &files);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    Workspace& workspace() { return *window->workspace(); }

    // The window system may apply a new size later than the call, so this waits for it and then
    // lets pending layout events run before a test measures anything.
    void resize(int width, int height) {
        window->resize(width, height);
        ASSERT_TRUE(runUntil([&] { return window->width() == width && window->height() == height; },
                             std::chrono::seconds(5)));
        QApplication::processEvents();
    }

    // Expects an empty queue, since it waits until the queue holds exactly as many images as it
    // wrote. The names differ by index, so no path is imported twice.
    void queueImages(int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(dir.file("p" + std::to_string(i) + ".png"));
            qvtest::write_file(paths.back(), qvtest::png_bytes(qvtest::gradient_rgba(16, 16), 16, 16));
        }
        queue->importURLs(paths);
        ASSERT_TRUE(runUntil([&] { return !queue->importing() && queue->vantos().size() == paths.size(); }));
    }

    qvtest::TempDir dir;
    MemorySettingsStore store;
    Runner runner;
    Files files;
    std::unique_ptr<VantoQueue> queue;
    std::unique_ptr<WorkspaceWindow> window;
};

}  // namespace

TEST_F(WorkspaceColumnsTest, TheColumnsFollowTheFormulaAndTheShareSurvivesResizes) {
    resize(800, 600);
    EXPECT_EQ(800, workspace().width());
    // Of 800, two margins of 24 and the gap of 16 leave 736. The default share gives 0.377 × 736 =
    // 277, below the least width of 352, so the side column gets 352 and the queue the remaining
    // 384.
    EXPECT_EQ(384, window->dropZone()->width());
    EXPECT_EQ(384, window->queueList()->width());
    EXPECT_EQ(352, window->exportSettings()->width());
    EXPECT_EQ(352, workspace().previewPane()->width());
    EXPECT_EQ(16, workspace().divider()->width());
    // Margins of 24, the drop zone 174 high, the footer 64 high and 16 below the
    // columns.
    EXPECT_EQ(QRect(24, 24, 384, 174), window->dropZone()->geometry());
    EXPECT_EQ(QRect(24, workspace().height() - 24 - 64, 752, 64), window->footer()->geometry());
    // QRect::bottom() is y + height - 1, so 1 is added to get the real edge.
    EXPECT_EQ(window->footer()->y() - 16, window->exportSettings()->geometry().bottom() + 1);
    EXPECT_EQ(window->footer()->y() - 16, window->queueList()->geometry().bottom() + 1);
    EXPECT_EQ(24 + 384 + 16, window->exportSettings()->x());

    // The divider's resize stores a share: 600 of 1336 at 1400 wide.
    resize(1400, 700);
    EXPECT_EQ(504, window->exportSettings()->width());  // 0.377 × 1336, rounded
    workspace().resizePreview(600);
    // The divisor is the width both columns share: 1400 - 48 - 16 = 1336.
    EXPECT_DOUBLE_EQ(600.0 / 1336, workspace().state().previewShare());
    EXPECT_EQ(600, window->exportSettings()->width());
    resize(1800, 700);
    // At 1800 wide 1736 is left for the columns, and 0.4491 × 1736 = 779.6 rounds to 780.
    EXPECT_EQ(static_cast<int>(std::lround(600.0 / 1336 * 1736)), window->exportSettings()->width());
    // Back at the least width the formula's bounds take over; the share stays.
    resize(800, 600);
    EXPECT_EQ(384, window->queueList()->width());
    // The stored share would give 0.4491 × 736 = 330.5, which is raised to 352 without being
    // written back.
    EXPECT_EQ(352, window->exportSettings()->width());
    EXPECT_DOUBLE_EQ(600.0 / 1336, workspace().state().previewShare());
}

TEST_F(WorkspaceColumnsTest, TheExportSettingsStackTheirLabelsInANarrowColumn) {
    resize(800, 600);
    const int narrow = window->exportSettings()->height();
    resize(1400, 700);
    // 700 lies within the bounds at this width, where the queue keeps at least 330 of 1336. The
    // wider panel has room for labels beside their controls and so becomes lower.
    workspace().resizePreview(700);
    QApplication::processEvents();
    EXPECT_LT(window->exportSettings()->height(), narrow);
    // The extreme note grows the panel; the preview pane gives the room.
    const int before = workspace().previewPane()->height();
    queue->setQuality(ExportQuality::extreme);
    ASSERT_TRUE(
        runUntil([&] { return workspace().previewPane()->height() < before; }, std::chrono::seconds(5)));
    // The settings stay 16 below the preview pane after the change, so the extra height came out
    // of the pane and not out of the gap.
    EXPECT_EQ(window->exportSettings()->y() - 16, workspace().previewPane()->geometry().bottom() + 1);
}

TEST_F(WorkspaceColumnsTest, ThePreviewReturnsToTheOriginalOnANewFocusAndAtABatchStart) {
    queueImages(2);
    WorkspaceState& state = workspace().state();
    // The focus is set before the format, because moving it afterwards would reset the format.
    queue->select(queue->vantos()[0].source, Qt::NoModifier);
    state.setPreviewFormat(OutputFormat::webp);
    // Selecting the same image again keeps the format; focusing another resets it.
    queue->select(queue->vantos()[0].source, Qt::NoModifier);
    EXPECT_EQ(OutputFormat::webp, state.previewFormat());
    queue->select(queue->vantos()[1].source, Qt::NoModifier);
    // An empty format means the original is shown.
    EXPECT_FALSE(state.previewFormat());
    ASSERT_EQ(&queue->vantos()[1], workspace().focusedVanto());
    // Chosen again so that the batch start has something to reset; the focus change has just
    // cleared it.
    state.setPreviewFormat(OutputFormat::png);
    workspace().startCompression();
    ASSERT_TRUE(queue->busy());
    EXPECT_FALSE(state.previewFormat());
}

TEST_F(WorkspaceColumnsTest, TheContextMenuCopiesTheDiagnosticNumbers) {
    queueImages(2);
    workspace().startCompression();
    // The run must exist before its callbacks can be used.
    ASSERT_TRUE(runUntil([&] { return runner.last != nullptr; }));
    Runner::Run& run = *runner.last;
    VantoResult with;
    with.vantoID = run.vantos[0].source;
    ExportResult png = ExportResult::failure(OutputFormat::png, "x");
    png.diagnosticID = "QV-1111";
    // This failure has no number. The copied text skips it without leaving a blank line between
    // the other two.
    ExportResult webp = ExportResult::failure(OutputFormat::webp, "y");
    ExportResult jpg = ExportResult::failure(OutputFormat::jpg, "z");
    jpg.diagnosticID = "QV-2222";
    with.exports = {png, webp, jpg};
    VantoResult without;
    without.vantoID = run.vantos[1].source;
    without.exports = {ExportResult::failure(OutputFormat::png, "w")};
    // Results come in while the batch is still running; onFinished then ends it, and the wait
    // below sees the queue idle before the menus are built.
    run.callbacks.onResult(0, with);
    run.callbacks.onResult(1, without);
    run.onFinished();
    ASSERT_TRUE(runUntil([&] { return !queue->busy(); }));

    QueueListView* list = window->queueList();
    // A row without any diagnostic number gets no menu at all, not one with a disabled item.
    EXPECT_EQ(nullptr, list->makeContextMenu(run.vantos[1].source));
    QMenu* menu = list->makeContextMenu(run.vantos[0].source);
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(2, menu->actions().size());
    EXPECT_EQ("复制诊断编号", menu->actions()[0]->text());
    EXPECT_EQ("在文件管理器中查看原图", menu->actions()[1]->text());
    // A known text in the clipboard first, so the check after the trigger cannot pass on something
    // left there earlier.
    QGuiApplication::clipboard()->setText("before");
    menu->actions()[0]->trigger();
    EXPECT_EQ("QV-1111\nQV-2222", QGuiApplication::clipboard()->text());
    menu->actions()[1]->trigger();
    ASSERT_EQ(1, files.shown.size());
    EXPECT_EQ(QStringList{QString::fromStdString(run.vantos[0].source)}, files.shown[0]);
}

TEST_F(WorkspaceColumnsTest, CtrlAInATextFieldOfTheWindowStaysWithTheField) {
    queueImages(2);
    const std::set<std::string> selected = queue->selection().ids;
    // If both rows were selected already, a Ctrl+A that reached the queue would change nothing and
    // go unnoticed.
    ASSERT_LT(selected.size(), 2u);
    // The parent widget owns the field and deletes it.
    auto* field = new QLineEdit(QStringLiteral("名字"), workspace().content());
    field->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ("名字", field->selectedText());
    EXPECT_EQ(selected, queue->selection().ids);
    // The whole text is selected, so one Backspace empties the field. The same key removes
    // selected rows when the queue gets it, hence the check that both are still there.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ("", field->text());
    EXPECT_EQ(2u, queue->vantos().size());
    // Away from the field the monitor takes the key.
    field->hide();
    window->footer()->setFocus();
    // After the field is hidden there may be no focus widget, as the footer need not accept focus;
    // the key then goes to the window itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_A,
                    Qt::ControlModifier);
    EXPECT_EQ(2u, queue->selection().ids.size());
}
