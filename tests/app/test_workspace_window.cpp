// The main window over a queue with a memory settings store and a temporary
// history folder: a drop lists the files, the export settings write the
// settings, a real batch runs from Ctrl+Return to the final status and the
// report panel, the delete key removes the selection, the replace switch asks
// first. A screenshot of the filled window goes to the build folder.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

#include "AppearanceContext.h"
#include "AppearanceSettings.h"
#include "WorkspaceTheme.h"
#include "ExportFormatPicker.h"
#include "ExportSettingsPanel.h"
#include "FooterBar.h"
#include "MovableWorkspacePanel.h"
#include "QueueListView.h"
#include "QueueRowView.h"
#include "ElidedLabel.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceMessagePanel.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceSwitch.h"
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
        window = std::make_unique<WorkspaceWindow>(*queue, store);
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
        const QPoint middle = window->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ("松开以导入图像文件", window->dropTitle()->text());
        QDropEvent dropped(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        EXPECT_EQ("拖入图像文件或文件夹", window->dropTitle()->text());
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
    EXPECT_EQ("Quorvane", window->windowTitle());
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
    QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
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
    EXPECT_EQ(WorkspaceWindow::kConfirmReplacementId, window->panelHost()->item()->id);
    ASSERT_TRUE(runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
    auto* message = window->panelHost()->panel()->findChild<WorkspaceMessagePanel*>();
    ASSERT_NE(nullptr, message);
    ASSERT_NE(nullptr, message->confirmButton());
    EXPECT_EQ("确认开启", message->confirmButton()->text());
    message->confirmButton()->click();
    EXPECT_TRUE(store.value(kReplaceOriginalsKey).toBool());
    EXPECT_TRUE(replace->isChecked());

    // The output folder and its reset.
    EXPECT_EQ("原位置 / 压缩结果", settings->pathLabel()->text());
    EXPECT_FALSE(settings->resetOutputButton()->isVisible());
    queue->setOutput(pictures.path());
    EXPECT_EQ(QString::fromStdString(pictures.path()), settings->pathLabel()->toolTip());
    EXPECT_TRUE(settings->resetOutputButton()->isVisible());
    settings->resetOutputButton()->click();
    EXPECT_EQ("原位置 / 压缩结果", settings->pathLabel()->text());
}

TEST_F(WorkspaceWindowTest, CtrlReturnRunsARealBatchToTheReport) {
    const std::vector<std::string> paths = writePictures(2);
    drop(paths);
    ASSERT_TRUE(choose(window->exportSettings()->qualityPicker(), "极致质量"));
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
    EXPECT_EQ("已导出 2 个文件", window->footer()->statusLabel()->text());
    EXPECT_FALSE(window->footer()->progressBar()->isVisible());
    EXPECT_TRUE(window->footer()->startButton()->isVisible());
    EXPECT_TRUE(window->footer()->revealButton()->isVisible());
    ASSERT_EQ(2u, rows().size());
    EXPECT_TRUE(cellText(rows()[0], 0).contains("B\n")) << cellText(rows()[0], 0).toStdString();

    // The report is taken from the queue and shown in a message panel.
    EXPECT_FALSE(queue->pendingReport());
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_TRUE(window->panelHost()->item()->id.startsWith(WorkspaceWindow::kReportPanelPrefix));
    ASSERT_TRUE(runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
    auto* message = window->panelHost()->panel()->findChild<WorkspaceMessagePanel*>();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("已导出 2 个文件", message->messageLabel()->text());
    EXPECT_EQ(1u, queue->history().size());

    // A screenshot of the filled window for a look by eye.
    const QByteArray bin = qgetenv("QV_BIN_DIR");
    if (!bin.isEmpty()) {
        window->grab().save(QDir(QString::fromLocal8Bit(bin)).absoluteFilePath("../workspace-window.png"));
        window->panelHost()->panel()->grab().save(
            QDir(QString::fromLocal8Bit(bin)).absoluteFilePath("../workspace-report.png"));
    }

    // Closing the report leaves no panel.
    message->confirmButton()->click();
    ASSERT_TRUE(runUntil([&] { return !window->panelHost()->item(); }, std::chrono::seconds(5)));
}

TEST_F(WorkspaceWindowTest, SettingsButtonOpensTheAppearanceSettings) {
    window->footer()->settingsButton()->click();
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_EQ(WorkspaceWindow::kSettingsId, window->panelHost()->item()->id);
    ASSERT_TRUE(runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
    auto* settings = window->panelHost()->panel()->findChild<AppearanceSettings*>();
    ASSERT_NE(nullptr, settings);

    // "初始化" resets formats and quality through the window.
    queue->setFormats({OutputFormat::webp});
    queue->setQuality(ExportQuality::extreme);
    window->restoreDefaults();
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
    window->showSettings();
    ASSERT_TRUE(runUntil([&] { return !queue->busy(); }));
    // The settings stay; the report waits in the queue.
    ASSERT_TRUE(window->panelHost()->item());
    EXPECT_EQ(WorkspaceWindow::kSettingsId, window->panelHost()->item()->id);
    ASSERT_TRUE(queue->pendingReport());
    const QString status = window->footer()->statusLabel()->text();
    EXPECT_EQ(queue->status(), status);
    EXPECT_TRUE(status.startsWith(queue->pendingReport()->summaryText())) << status.toStdString();

    window->panelHost()->dismiss();
    ASSERT_TRUE(runUntil(
        [&] {
            return window->panelHost()->item() &&
                   window->panelHost()->item()->id.startsWith(WorkspaceWindow::kReportPanelPrefix);
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(queue->pendingReport());
}
