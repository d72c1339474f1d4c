// The main window over a queue with a memory settings store and a temporary
// history folder, in process: a drop lists the files, the export settings write
// the settings, a real batch runs from Ctrl+Return to the final status and the
// result sheet, the history opens from the footer, the delete key removes the
// selection, the replace switch asks first, a replacement from the result sheet
// finishes after the sheet has closed. What a user does with the mouse and the
// keyboard is tested through the X server (tests/harness).
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <gtest/gtest.h>

#include "AppearanceContext.h"
#include "CompressionHistorySheet.h"
#include "CompressionReportSheet.h"
#include "HistoryRow.h"
#include "HistoryRowColumn.h"
#include "InkLabel.h"
#include "ReportButton.h"
#include "ReportTableRow.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceTheme.h"
#include "ExportFormatPicker.h"
#include "ExportSettingsPanel.h"
#include "FooterBar.h"
#include "FooterButton.h"
#include "MovableWorkspacePanel.h"
#include "DropZone.h"
#include "QueueListView.h"
#include "QueueRowView.h"
#include "ElidedLabel.h"
#include "SettingsStore.h"
#include "AppearanceSettings.h"
#include "SettingsWindow.h"
#include "VantoApp.h"
#include "WorkspaceBorderedButton.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceMessagePanel.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceProgressBar.h"
#include "WorkspaceSwitch.h"
#include "ShrinkingLabel.h"
#include "Workspace.h"
#include "WorkspaceIconButton.h"
#include "WorkspaceState.h"
#include "WorkspaceWindow.h"
#include "test_files.h"

using namespace quorvane;

namespace {

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the action of the menu row titled `title`; false when there is none.
bool choose(WorkspaceMenu* menu, const QString& title) {
    for (const WorkspaceMenuItem& item : menu->items()) {
        if (item.title == title) {
            // The action rebuilds the rows: run a copy.
            const std::function<void()> action = item.action;
            action();
            return true;
        }
    }
    return false;
}

class WorkspaceWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queue = std::make_unique<VantoQueue>(QString::fromStdString(history.path() + "/history"), store);
        window = std::make_unique<WorkspaceWindow>(*queue);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::vector<std::string> writePictures(int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const std::string path = pictures.file("picture-" + std::to_string(i) + ".png");
            qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(48, 40, i % 2 == 1), 48, 40));
            paths.push_back(path);
        }
        return paths;
    }

    // Drags the files onto the middle of the window and drops them.
    void drop(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
        data.setUrls(urls);
        Workspace* target = window->workspace();
        const QPoint middle = target->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ("松开以导入图像文件", window->dropZone()->titleLabel()->text());
        QDropEvent dropped(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        EXPECT_EQ("拖入图像文件或文件夹", window->dropZone()->titleLabel()->text());
        ASSERT_TRUE(runUntil([&] { return !queue->importing(); }));
    }

    const std::vector<QueueRowView*>& rows() const { return window->queueList()->rows(); }
    // The texts of a row's status cell, one a line.
    static QString cellText(QueueRowView* row, size_t index) {
        QStringList lines;
        for (QLabel* label : row->cell(index)->findChildren<QLabel*>()) lines << label->text();
        return lines.join(QLatin1Char('\n'));
    }

    qvtest::TempDir history;
    qvtest::TempDir pictures;
    MemorySettingsStore store;
    std::unique_ptr<VantoQueue> queue;
    std::unique_ptr<WorkspaceWindow> window;
};

}  // namespace

TEST_F(WorkspaceWindowTest, BuildsEmpty) {
    EXPECT_EQ("Torvik-图片压缩", window->windowTitle());
    EXPECT_GE(window->width(), 800);
    EXPECT_TRUE(window->queueList()->emptyLabel()->isVisible());
    EXPECT_FALSE(window->queueList()->removeButton()->isVisible());
    EXPECT_EQ("0 张", window->queueList()->countLabel()->text());
    EXPECT_TRUE(window->footer()->startButton()->isVisible());
    EXPECT_FALSE(window->footer()->startButton()->isEnabled());
    EXPECT_FALSE(window->footer()->progressBar()->isVisible());
}

TEST_F(WorkspaceWindowTest, DropListsTheFilesAndDeleteRemovesTheSelection) {
    const std::vector<std::string> paths = writePictures(2);
    drop(paths);
    ASSERT_EQ(2u, rows().size());
    EXPECT_EQ("2 张", window->queueList()->countLabel()->text());
    EXPECT_EQ("picture-0.png", rows()[0]->nameLabel()->text());
    EXPECT_EQ("picture-1.png", rows()[1]->nameLabel()->text());
    EXPECT_TRUE(rows()[0]->sizeLabel()->text().endsWith(" B"));
    EXPECT_EQ((QStringList{"图像", "原图", "PNG"}), window->queueList()->columnTitles());
    EXPECT_EQ("—", cellText(rows()[0], 0));
    EXPECT_TRUE(window->footer()->startButton()->isEnabled());

    // A click on the second row selects it; the delete key removes it.
    QTest::mouseClick(rows()[1], Qt::LeftButton, Qt::NoModifier, rows()[1]->rect().center());
    EXPECT_EQ(std::set<std::string>{paths[1]}, queue->selection().ids);
    EXPECT_TRUE(window->queueList()->removeButton()->isEnabled());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Keys go to the focused control, as the window system sends them.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window.get(), Qt::Key_Delete);
    ASSERT_EQ(1u, rows().size());
    EXPECT_EQ(paths[0], queue->vantos().front().source);

    // A drop of something that is not a file is not taken.
    QMimeData text;
    text.setText("no file");
    QDragEnterEvent enter(window->workspace()->rect().center(), Qt::CopyAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(window->workspace(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WorkspaceWindowTest, ExportSettingsWriteTheSettings) {
    ExportSettingsPanel* settings = window->exportSettings();
    // The three qualities, in order, by their titles; balanced recommended.
    std::vector<QString> titles;
    for (const WorkspaceMenuItem& item : settings->qualityPicker()->items()) titles.push_back(item.title);
    EXPECT_EQ((std::vector<QString>{"极致质量", "刚刚好", "极致压缩"}), titles);
    EXPECT_TRUE(settings->qualityPicker()->items()[1].isRecommended);

    EXPECT_FALSE(settings->extremeNote()->isVisible());
    ASSERT_TRUE(choose(settings->qualityPicker(), "极致压缩"));
    EXPECT_EQ("extreme", store.value(kExportQualityKey).toString());
    EXPECT_EQ("极致压缩", settings->qualityPicker()->title());
    EXPECT_TRUE(settings->extremeNote()->isVisible());

    ASSERT_TRUE(choose(settings->formatPicker(), "WebP"));
    EXPECT_EQ((QJsonArray{"png", "webp"}), store.value(kExportFormatsKey).toArray());
    EXPECT_FALSE(store.value(kExportOriginalFormatKey).toBool());
    ASSERT_TRUE(choose(settings->formatPicker(), "原图格式"));
    EXPECT_TRUE(store.value(kExportOriginalFormatKey).toBool());
    EXPECT_EQ("原图格式", settings->formatPicker()->title());

    QTest::mouseClick(settings->fullPowerSwitch(), Qt::LeftButton, Qt::NoModifier,
                      settings->fullPowerSwitch()->trackRect().center().toPoint());
    EXPECT_TRUE(store.value(kFullPowerKey).toBool());

    // Turning replacement on only asks; the confirmation switches it on.
    WorkspaceSwitch* replace = settings->replaceSwitch();
    QTest::mouseClick(replace, Qt::LeftButton, Qt::NoModifier, replace->trackRect().center().toPoint());
    EXPECT_FALSE(replace->isChecked());
    EXPECT_FALSE(store.value(kReplaceOriginalsKey).toBool());
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_EQ(WorkspaceSheet::confirmReplacementId, window->panelHost()->item()->id);
    ASSERT_TRUE(runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
    auto* message = window->panelHost()->panel()->findChild<WorkspaceMessagePanel*>();
    ASSERT_NE(nullptr, message);
    ASSERT_NE(nullptr, message->confirmButton());
    EXPECT_EQ("确认开启", message->confirmButton()->text());
    message->confirmButton()->click();
    EXPECT_TRUE(store.value(kReplaceOriginalsKey).toBool());
    EXPECT_TRUE(replace->isChecked());
    // The window takes input again once the confirmation has gone.
    EXPECT_FALSE(settings->isEnabled());
    ASSERT_TRUE(runUntil([&] { return !window->state().sheet(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(settings->isEnabled());

    // The output folder and its reset.
    EXPECT_EQ("原位置 / 压缩结果", settings->pathLabel()->text());
    EXPECT_FALSE(settings->resetOutputButton()->isVisible());
    queue->setOutput(pictures.path());
    EXPECT_EQ(QString::fromStdString(pictures.path()), settings->pathLabel()->toolTip());
    EXPECT_TRUE(settings->resetOutputButton()->isVisible());
    settings->resetOutputButton()->click();
    EXPECT_EQ("原位置 / 压缩结果", settings->pathLabel()->text());
}

TEST_F(WorkspaceWindowTest, CtrlReturnRunsARealBatchToTheResultSheet) {
    const std::vector<std::string> paths = writePictures(2);
    drop(paths);
    ASSERT_TRUE(choose(window->exportSettings()->qualityPicker(), "极致质量"));
    ASSERT_TRUE(choose(window->exportSettings()->formatPicker(), "WebP"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(queue->busy() || queue->completed() > 0);
    if (queue->busy()) {
        EXPECT_TRUE(window->footer()->stopButton()->isVisible());
        EXPECT_FALSE(window->footer()->startButton()->isVisible());
    }
    ASSERT_TRUE(runUntil([&] { return !queue->busy(); }));

    // The final status is the report's summary, the outputs are listed.
    EXPECT_EQ("已导出 4 个文件", window->footer()->statusLabel()->text());
    EXPECT_FALSE(window->footer()->progressBar()->isVisible());
    EXPECT_TRUE(window->footer()->startButton()->isVisible());
    EXPECT_TRUE(window->footer()->revealButton()->isVisible());
    ASSERT_EQ(2u, rows().size());
    EXPECT_TRUE(cellText(rows()[0], 0).contains("B\n")) << cellText(rows()[0], 0).toStdString();

    // The report is taken from the queue and shown as the result sheet, whose
    // table lists the batch's two formats.
    ASSERT_TRUE(runUntil([&] { return window->state().sheet().has_value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(queue->pendingReport());
    ASSERT_TRUE(window->state().sheet());
    EXPECT_EQ(WorkspaceSheet::Kind::report, window->state().sheet()->kind());
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_EQ(window->state().sheet()->id(), window->panelHost()->item()->id);
    ASSERT_TRUE(runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
    auto* sheet = window->panelHost()->panel()->findChild<CompressionReportSheet*>();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(1u, queue->history().size());
    EXPECT_EQ("任务已完成", sheet->header()->titleLabel()->text());
    EXPECT_EQ("已导出 4 个文件", sheet->headlineLabel()->text());
    EXPECT_EQ("已处理 2 张图片 · 导出质量：极致质量", sheet->infoLabel()->text());
    ASSERT_EQ(3u, sheet->tableRows().size());
    EXPECT_EQ("PNG", sheet->tableRows()[1]->texts().format);
    EXPECT_EQ("2", sheet->tableRows()[1]->texts().count);
    EXPECT_EQ("WebP", sheet->tableRows()[2]->texts().format);
    EXPECT_TRUE(sheet->tableRows()[2]->accessibleName().startsWith("WebP, 2, "));
    // Outputs exist, so the sheet offers to reveal them; nothing to replace.
    ASSERT_NE(nullptr, sheet->revealButton());
    EXPECT_EQ("在文件管理器中打开", sheet->revealButton()->text());
    EXPECT_EQ(nullptr, sheet->replaceButton());
    EXPECT_EQ("知道了", sheet->primaryButton()->text());
    EXPECT_TRUE(window->panelHost()->closesOnReturn());

    // A screenshot of the filled window for a look by eye.
    const QByteArray bin = qgetenv("QV_BIN_DIR");
    if (!bin.isEmpty()) {
        window->grab().save(QDir(QString::fromLocal8Bit(bin)).absoluteFilePath("../workspace-window.png"));
        window->panelHost()->panel()->grab().save(
            QDir(QString::fromLocal8Bit(bin)).absoluteFilePath("../workspace-report.png"));
    }

    // Return closes the result sheet.
    QWidget* panel = window->panelHost()->panel();
    QTest::keyClick(panel->focusWidget() ? panel->focusWidget() : panel, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !window->panelHost()->item(); }, std::chrono::seconds(5)));

    // The footer's history button shows the batch; Return leaves the history
    // open, Escape closes it.
    EXPECT_EQ("历史记录", window->footer()->historyButton()->text());
    QTest::mouseClick(window->footer()->historyButton(), Qt::LeftButton);
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_EQ(WorkspaceSheet::historyId, window->panelHost()->item()->id);
    EXPECT_FALSE(window->panelHost()->closesOnReturn());
    ASSERT_TRUE(runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
    auto* history = window->panelHost()->panel()->findChild<CompressionHistorySheet*>();
    ASSERT_NE(nullptr, history);
    ASSERT_EQ(1u, history->column()->rowCount());
    EXPECT_EQ("任务已完成", history->column()->row(0)->statusLabel()->text());
    panel = window->panelHost()->panel();
    QTest::keyClick(panel->focusWidget() ? panel->focusWidget() : panel, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(MovableWorkspacePanel::State::Shown, window->panelHost()->state());
    QTest::keyClick(panel->focusWidget() ? panel->focusWidget() : panel, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !window->panelHost()->item(); }, std::chrono::seconds(5)));
}

TEST_F(WorkspaceWindowTest, TheSettingsWindowResetsThroughTheApplication) {
    // The footer has no settings button: the settings are a window of their own.
    for (auto* button : window->footer()->findChildren<QAbstractButton*>())
        EXPECT_NE("设置", button->text().toStdString());
    SettingsWindow settings(store, [this] { VantoApp::restoreDefaults(*queue); });
    settings.present(window.get());
    EXPECT_EQ("设置", settings.windowTitle());
    ASSERT_NE(nullptr, settings.content());

    // "初始化" resets formats and quality.
    queue->setFormats({OutputFormat::webp});
    queue->setQuality(ExportQuality::extreme);
    settings.content()->resetButton()->click();
    EXPECT_EQ((QJsonArray{"png"}), store.value(kExportFormatsKey).toArray());
    EXPECT_EQ("balanced", store.value(kExportQualityKey).toString());
}

TEST_F(WorkspaceWindowTest, LabelsFollowTheDarkLook) {
    AppearanceContext::shared().setOverride(Appearance::Dark);
    QLabel* status = window->footer()->statusLabel();
    EXPECT_EQ(WorkspaceTheme::secondaryText().dark(), status->palette().color(QPalette::WindowText));
    EXPECT_EQ(WorkspaceTheme::primaryText().dark(), window->palette().color(QPalette::WindowText));
    const QByteArray bin = qgetenv("QV_BIN_DIR");
    if (!bin.isEmpty())
        window->grab().save(QDir(QString::fromLocal8Bit(bin)).absoluteFilePath("../workspace-dark.png"));
    AppearanceContext::shared().setOverride(Appearance::Light);
    EXPECT_EQ(WorkspaceTheme::secondaryText().light(), status->palette().color(QPalette::WindowText));
    AppearanceContext::shared().setOverride(std::nullopt);
}

TEST_F(WorkspaceWindowTest, ReportWaitsForTheOpenPanelToClose) {
    drop(writePictures(1));
    window->footer()->startButton()->click();
    ASSERT_TRUE(queue->busy());
    window->workspace()->showHistory();
    ASSERT_TRUE(runUntil([&] { return !queue->busy(); }));
    // The history stays; the report waits in the queue.
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_EQ(WorkspaceSheet::historyId, window->panelHost()->item()->id);
    ASSERT_TRUE(queue->pendingReport());
    const QString status = window->footer()->statusLabel()->text();
    EXPECT_EQ(queue->status(), status);
    EXPECT_TRUE(status.startsWith(queue->pendingReport()->summaryText())) << status.toStdString();

    window->panelHost()->dismiss();
    ASSERT_TRUE(runUntil(
        [&] {
            return window->state().sheet() && window->state().sheet()->kind() == WorkspaceSheet::Kind::report;
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(queue->pendingReport());
}

TEST_F(WorkspaceWindowTest, RemoveAndClearAreDisabledDuringABatch) {
    drop(writePictures(2));
    // A selection, so that 移除 would be enabled when idle.
    queue->selectAll();
    QueueListView* list = window->queueList();
    ASSERT_TRUE(list->removeButton()->isEnabled());
    ASSERT_TRUE(list->clearButton()->isEnabled());
    window->footer()->startButton()->click();
    ASSERT_TRUE(queue->busy());
    EXPECT_FALSE(list->removeButton()->isEnabled());
    EXPECT_FALSE(list->clearButton()->isEnabled());
    ASSERT_TRUE(runUntil([&] { return !queue->busy(); }));
    window->panelHost()->dismiss();
    ASSERT_TRUE(runUntil([&] { return !window->panelHost()->item(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(list->clearButton()->isEnabled());
}

TEST_F(WorkspaceWindowTest, OnlyThePercentOfAMissedTargetWarns) {
    QueueRowView row;
    QueueRow value;
    value.id = "a";
    value.name = "a.png";
    value.size = "30 KB";
    QueueCell cell;
    cell.kind = QueueCell::Kind::Size;
    cell.primary = "28 KB";
    cell.secondary = "−6.7%";
    cell.warns = true;
    value.cells = {cell};
    row.setRow(value);
    const QList<QLabel*> labels = row.cell(0)->findChildren<QLabel*>();
    ASSERT_EQ(2, labels.size());
    EXPECT_EQ("28 KB", labels[0]->text());
    EXPECT_EQ(WorkspaceTheme::primaryText().resolve(), labels[0]->palette().color(QPalette::WindowText));
    EXPECT_EQ(WorkspaceTheme::warning().resolve(), labels[1]->palette().color(QPalette::WindowText));
}

namespace {

// A batch runner that only records the batch; the test plays the pipeline.
class ScriptedRunner : public BatchRunner {
  public:
    struct Run : RunningBatch {
        BatchRequest request;
        BatchCallbacks callbacks;
        std::function<void()> onFinished;
        void cancel() override {}
    };
    std::shared_ptr<RunningBatch> run(BatchRequest request, BatchCallbacks callbacks, Executor&,
                                      std::function<void()> onFinished) override {
        last = std::make_shared<Run>();
        last->request = std::move(request);
        last->callbacks = std::move(callbacks);
        last->onFinished = std::move(onFinished);
        return last;
    }
    std::shared_ptr<Run> last;
};

// Replaces every original it is given, each only once the test lets it go.
class HeldReplacer : public OriginalReplacer {
  public:
    VantoResult replaceFromResult(const ResultReplacement& replacement) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        VantoResult r;
        r.vantoID = replacement.vanto.source;
        ExportResult moved = replacement.exportResult;
        moved.destination = replacement.vanto.source;
        r.exports.push_back(moved);
        return r;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    int enteredCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
    ~HeldReplacer() override { release(); }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
};

ExportResult writtenOutput(OutputFormat format, const std::string& path, int64_t bytes, int64_t input) {
    ExportResult e;
    e.format = format;
    e.destination = path;
    e.bytes = bytes;
    e.inputBytes = input;
    return e;
}

// A window over a queue whose batches and replacements the test plays: a batch of
// two images in replace mode whose PNG outputs came out only slightly smaller, so
// the result sheet offers to replace their originals.
class ReplaceFromSheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queue = std::make_unique<VantoQueue>(QString::fromStdString(history.path() + "/history"), store,
                                             QueueServices{.batchRunner = &runner, .replacer = &replacer});
        window = std::make_unique<WorkspaceWindow>(*queue);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        std::vector<std::string> paths;
        for (int i = 0; i < 2; ++i) {
            paths.push_back(pictures.file("picture-" + std::to_string(i) + ".png"));
            qvtest::write_file(paths.back(), qvtest::png_bytes(qvtest::gradient_rgba(16, 16), 16, 16));
        }
        queue->importURLs(paths);
        ASSERT_TRUE(runUntil([&] { return !queue->importing() && queue->vantos().size() == 2; }));
        queue->setFormats({OutputFormat::png, OutputFormat::webp});
        queue->setReplacesOriginals(true);
        QTest::mouseClick(window->footer()->startButton(), Qt::LeftButton);
        // The batch is handed to the runner after the queue's preflight.
        ASSERT_TRUE(runUntil([&] { return runner.last != nullptr; }, std::chrono::seconds(10)));
        ScriptedRunner::Run& run = *runner.last;
        for (size_t i = 0; i < run.request.vantos.size(); ++i) {
            const Vanto& v = run.request.vantos[i];
            VantoResult r;
            r.vantoID = v.source;
            r.exports = {
                writtenOutput(OutputFormat::png, pictures.file("out-" + std::to_string(i) + ".png"), 95, 100),
                writtenOutput(OutputFormat::webp, pictures.file("out-" + std::to_string(i) + ".webp"), 60,
                              100)};
            ResultReplacement offer;
            offer.vanto = v;
            offer.exportResult = r.exports[0];
            r.replacement = offer;
            run.callbacks.onStart(v);
            run.callbacks.onResult(i, r);
        }
        run.onFinished();
        ASSERT_TRUE(runUntil([&] { return sheet() != nullptr; }, std::chrono::seconds(5)));
    }

    CompressionReportSheet* sheet() const {
        QWidget* panel = window->panelHost()->panel();
        return panel ? panel->findChild<CompressionReportSheet*>() : nullptr;
    }

    void replaceAnyway() {
        ReportButton* replace = sheet()->replaceButton();
        ASSERT_NE(nullptr, replace);
        QTest::mouseClick(replace, Qt::LeftButton, Qt::NoModifier, replace->rect().center());
        // The replacement runs on its worker and waits there for the test.
        ASSERT_TRUE(runUntil([&] { return replacer.enteredCount() == 1; }, std::chrono::seconds(10)));
    }

    qvtest::TempDir history;
    qvtest::TempDir pictures;
    MemorySettingsStore store;
    ScriptedRunner runner;
    HeldReplacer replacer;
    std::unique_ptr<VantoQueue> queue;
    std::unique_ptr<WorkspaceWindow> window;
};

}  // namespace

TEST_F(ReplaceFromSheetTest, TheOpenSheetShowsTheAnswerAndTheUpdatedReport) {
    CompressionReportSheet* shown = sheet();
    EXPECT_EQ("已替换 0 张原图 · 另存 4 个文件", shown->headlineLabel()->text());
    EXPECT_EQ("2 张图片只压小了一点，要替换原图吗？", shown->statusLabel()->text());
    EXPECT_EQ("保留原图", shown->primaryButton()->text());
    replaceAnyway();
    EXPECT_EQ("正在替换原图…", shown->statusLabel()->text());
    EXPECT_FALSE(shown->primaryButton()->isEnabled());
    // Return closes the result sheet only through the panel, which a disabled
    // primary button does not change; here the sheet stays for the answer.
    replacer.release();
    ASSERT_TRUE(runUntil([&] { return !shown->applyingReplacement(); }, std::chrono::seconds(10)));
    EXPECT_EQ("已替换 2 张原图", shown->statusLabel()->text());
    // The sheet follows the history's entry, which now counts the replacements.
    EXPECT_EQ(2, queue->history().front().replacedFromResults);
    EXPECT_EQ("已替换 2 张原图 · 另存 2 个文件", shown->headlineLabel()->text());
    EXPECT_EQ(nullptr, shown->replaceButton());
    EXPECT_EQ("知道了", shown->primaryButton()->text());
}

TEST_F(ReplaceFromSheetTest, AReplacementEndingAfterTheSheetClosedTouchesNoWidget) {
    QPointer<CompressionReportSheet> shown = sheet();
    replaceAnyway();
    // Escape closes the panel while the replacement still runs.
    QWidget* panel = window->panelHost()->panel();
    QTest::keyClick(panel->focusWidget() ? panel->focusWidget() : panel, Qt::Key_Escape);
    ASSERT_TRUE(
        runUntil([&] { return !window->panelHost()->item() && shown.isNull(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(queue->replacingFromReport());
    // The answer arrives with no sheet to show it; the queue still takes it.
    replacer.release();
    ASSERT_TRUE(runUntil([&] { return !queue->replacingFromReport(); }, std::chrono::seconds(10)));
    EXPECT_EQ("已替换 2 张原图", queue->status());
    EXPECT_EQ(2, queue->history().front().replacedFromResults);
    EXPECT_FALSE(window->panelHost()->item());
}
