// The menu bar, the settings window's reset and the About window, in process:
// which items the queue's working state and the updater disable, the keys of
// the add items, the appearance choice, and the one About window with its
// version line. (The window harness drives the real program for the same.)
#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "AboutWindow.h"
#include "AppUpdateCheck.h"
#include "AppearanceSetting.h"
#include "ApplicationMenus.h"
#include "BundleConfig.h"
#include "GlassSettings.h"
#include "Product.h"
#include "SettingsStore.h"
#include "SettingsWindow.h"
#include "UpdateController.h"
#include "UpdateControllerCheck.h"
#include "VantoApp.h"
#include "VantoQueue.h"
#include "instance_fixture.h"
#include "queue_fakes.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// Drives the application menus in process against a queue with a held import, a recording open
// panel and a fake update check. The fixture wires these to a shown window; tests then press keys
// or trigger actions and read the fakes' counters. startWorking and stopWorking bracket the time
// in which the queue is busy. Further tests cover the About window, its version line, and the
// adapter that ties the real updater to the menu item.
class FakeUpdateCheck : public AppUpdateCheck {
  public:
    bool isBusy() const override { return busy; }
    void checkNow() override { ++checks; }
    void setBusy(bool value) {
        busy = value;
        // Sent after the new value is stored, so a listener that calls isBusy() sees the current
        // state.
        emit busyChanged();
    }
    bool busy = false;
    int checks = 0;
};

// Separators are left out, so the lists compared in the tests hold only the items' texts, in menu
// order.
QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

class ApplicationMenusTest : public ::testing::Test {
  protected:
    // The window is shown, exposed and activated because shortcuts fire only in an active window;
    // without that the simulated keys would not reach the actions.
    void SetUp() override {
        queue = std::make_unique<VantoQueue>(QString::fromStdString(dir.file("history")), store,
                                             QueueServices{.import = &import, .openPanel = &panel});
        window.setWindowTitle(Product::name());
        menus = new ApplicationMenus(window, *queue, nullptr, &updates, appearance,
                                     ApplicationMenus::Commands{.showSettings = [this] { ++settings; },
                                                                .showAbout = [] { Product::showAbout(); },
                                                                .manageFileManagers = [] {},
                                                                .quit = [this] { ++quits; },
                                                                .paste = [] {}});
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    // Starts an import that the fake holds: the queue is working until release().
    void startWorking() {
        const std::string path = dir.file("a.png");
        // A real PNG on disk, so the import has a valid picture to work on.
        qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(8, 8), 8, 8));
        import.hold();
        queue->importIfIdle({path});
        ASSERT_TRUE(queue->isWorking());
    }
    void stopWorking() {
        import.release();
        // The end of the import is awaited with the event loop turning, and the wait gives up
        // after the helper's time limit.
        ASSERT_TRUE(qvtest::turnEventsUntil([&] { return !queue->isWorking(); }));
    }

    qvtest::TempDir dir;
    MemorySettingsStore store;
    qvtest::RecordingImport import;
    qvtest::FakeOpenPanel panel;
    FakeUpdateCheck updates;
    AppearanceSetting appearance;
    // Declared after the store and the fakes it is given, so it is destroyed before them. The
    // window comes later still and goes first.
    std::unique_ptr<VantoQueue> queue;
    QMainWindow window;
    ApplicationMenus* menus = nullptr;
    int settings = 0;
    int quits = 0;
};

}  // namespace

// Checks titles and shortcuts first, then presses the keys to show that each one reaches its
// command.
TEST_F(ApplicationMenusTest, HoldsTheMenusAndTheirKeys) {
    QStringList bar;
    for (QAction* a : window.menuBar()->actions()) bar << a->text();
    EXPECT_EQ((QStringList{"文件", "外观", "帮助"}), bar);
    EXPECT_EQ((QStringList{"添加图像文件…", "添加文件夹…", "设置…", "退出"}), titles(menus->fileMenu()));
    EXPECT_EQ((QStringList{"跟随系统", "浅色", "深色"}), titles(menus->appearanceMenu()));
    EXPECT_EQ((QStringList{"检查更新…", "管理文件管理器右键菜单…", "关于Torvik-图片压缩"}),
              titles(menus->helpMenu()));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_O), menus->addFilesAction()->shortcut());
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), menus->addFoldersAction()->shortcut());
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Comma), menus->settingsAction()->shortcut());
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q), menus->quitAction()->shortcut());

    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(1, panel.presented);
    // Must be an ASSERT, since the lines below dereference the request.
    ASSERT_TRUE(panel.request);
    EXPECT_TRUE(panel.request->choosesFiles);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // presented adds up over both key presses, so 2 means that the second one opened the panel
    // once more.
    EXPECT_EQ(2, panel.presented);
    EXPECT_TRUE(panel.request->choosesFolders);
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(1, settings);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(1, quits);
}

TEST_F(ApplicationMenusTest, WorkingDisablesTheAddItemsAndTheUpdateCheck) {
    EXPECT_TRUE(menus->checkForUpdatesAction()->isEnabled());
    startWorking();
    EXPECT_FALSE(menus->addFilesAction()->isEnabled());
    EXPECT_FALSE(menus->addFoldersAction()->isEnabled());
    EXPECT_FALSE(menus->checkForUpdatesAction()->isEnabled());
    // Settings and About do not depend on the queue being idle and stay usable.
    EXPECT_TRUE(menus->settingsAction()->isEnabled());
    EXPECT_TRUE(menus->aboutAction()->isEnabled());
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // The shortcuts of disabled actions do not fire, so the panel stays closed although both keys
    // were pressed.
    EXPECT_EQ(0, panel.presented);
    stopWorking();
    EXPECT_TRUE(menus->addFilesAction()->isEnabled());
    EXPECT_TRUE(menus->checkForUpdatesAction()->isEnabled());

    // The queue is idle again here, so the updater's busy state alone has to disable the item.
    updates.setBusy(true);
    EXPECT_FALSE(menus->checkForUpdatesAction()->isEnabled());
    // trigger() does nothing on a disabled action, so the counter must still be 0.
    menus->checkForUpdatesAction()->trigger();
    EXPECT_EQ(0, updates.checks);
    updates.setBusy(false);
    menus->checkForUpdatesAction()->trigger();
    EXPECT_EQ(1, updates.checks);
}

// Tests both directions: choosing an item changes the setting, and changing the setting moves the
// check mark.
TEST_F(ApplicationMenusTest, TheAppearanceChoiceFollowsTheSetting) {
    // Returns every checked item, so comparing with a one-element list also proves that the
    // choices exclude each other.
    const auto checked = [&] {
        QStringList on;
        for (QAction* a : menus->appearanceMenu()->actions())
            if (a->isChecked()) on << a->text();
        return on;
    };
    EXPECT_EQ(QStringList{"跟随系统"}, checked());
    // Index 2 is "深色", the third item after "跟随系统" and "浅色".
    menus->appearanceMenu()->actions()[2]->trigger();
    EXPECT_EQ(AppAppearance::dark, appearance.mode());
    EXPECT_EQ(QStringList{"深色"}, checked());
    appearance.setMode(AppAppearance::light);
    EXPECT_EQ(QStringList{"浅色"}, checked());
}

// Restores the defaults twice, during an import and after it. The format, quality and appearance
// go back at once; the output folder is cleared only by the second call.
TEST_F(ApplicationMenusTest, ResetKeepsTheOutputFolderWhileWorking) {
    // A process-wide setting, unlike the fixture's own appearance member. The reset below puts it
    // back to the system look.
    AppearanceSetting::shared().setMode(AppAppearance::dark);
    GlassSettings::shared().setTransparency(70);
    queue->useOriginalFormat();
    queue->setQuality(ExportQuality::extreme);
    queue->setOutput(dir.path());
    startWorking();
    VantoApp::restoreDefaults(*queue);
    EXPECT_EQ(AppAppearance::system, AppearanceSetting::shared().mode());
    EXPECT_EQ(FormatSet{OutputFormat::png}, queue->selectedFormats());
    EXPECT_FALSE(queue->usesOriginalFormat());
    EXPECT_EQ(ExportQuality::balanced, queue->quality());
    // value_or turns a cleared folder into an empty string, so a lost setting fails the comparison
    // instead of dereferencing nothing.
    EXPECT_EQ(dir.path(), queue->output().value_or(""));
    stopWorking();
    VantoApp::restoreDefaults(*queue);
    EXPECT_FALSE(queue->output());
    EXPECT_EQ("已恢复默认输出位置", queue->status());
}

// Closing and showing again must bring back the same object, not build a second window.
TEST(AboutWindow, OneWindowWithTheTitleAndVersionLine) {
    Product::showAbout();
    AboutWindow* first = Product::aboutWindow();
    ASSERT_NE(nullptr, first);
    first->close();
    Product::showAbout();
    EXPECT_EQ(first, Product::aboutWindow());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ("关于Torvik-图片压缩", first->windowTitle());
    EXPECT_NE(Product::name(), first->windowTitle());
    EXPECT_EQ(Product::versionLine(), first->versionLabel()->text());
    EXPECT_EQ(AboutWindow::kWidth, first->width());
    // topLevelWidgets() also lists hidden windows, so a leftover closed copy would be counted too.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == AboutWindow::title()) ++windows;
    EXPECT_EQ(1, windows);
    first->close();
}

// Covers the fallbacks. A build number appears in brackets only if it is a JSON string, so the
// numeric 57 is ignored; without a version string the line falls back to 1.3.20.
TEST(AboutWindow, VersionLine) {
    const struct {
        const char* json;
        const char* line;
    } cases[] = {
        {R"({"CFBundleShortVersionString":"1.3.20","CFBundleVersion":"57"})", "版本 1.3.20（57）"},
        {R"({"CFBundleShortVersionString":"2.0.1"})", "版本 2.0.1"},
        {R"({"CFBundleShortVersionString":"2.0.1","CFBundleVersion":57})", "版本 2.0.1"},
        {R"({"CFBundleVersion":"9"})", "版本 1.3.20（9）"},
        {"{}", "版本 1.3.20"},
    };
    for (const auto& c : cases) {
        const BundleConfig bundle(QJsonDocument::fromJson(c.json).object(), {});
        EXPECT_EQ(QString::fromUtf8(c.line), Product::versionLine(bundle)) << c.json;
    }
}

// Not a check: the About and settings windows rendered for people to look at.
TEST(AboutWindow, RendersForReview) {
    // Writes pictures into the build tree and asserts nothing, so a failed save does not fail the
    // test.
    Product::showAbout();
    const QString folder = QString::fromUtf8(QV_BUILD_TREE) + "/screenshots";
    QDir().mkpath(folder);
    Product::aboutWindow()->grab().save(folder + "/about-window.png");
    MemorySettingsStore store;
    SettingsWindow settings(store, [] {});
    settings.present(nullptr);
    settings.grab().save(folder + "/settings-window.png");
    Product::aboutWindow()->close();
}

// The program's binding of "检查更新…" to the application updater.
TEST(UpdateControllerCheck, TheUpdaterPresentingEagleDisablesTheItem) {
    // Uses the real updater and its adapter in place of the fake. Presenting Eagle must make the
    // adapter busy, and the menu item has to follow in both directions.
    qvtest::TempDir dir;
    MemorySettingsStore store;
    VantoQueue queue(QString::fromStdString(dir.file("history")), store);
    UpdateController updater;
    UpdateControllerCheck check(updater);
    AppearanceSetting appearance;
    QMainWindow window;
    auto* menus = new ApplicationMenus(window, queue, nullptr, &check, appearance, {});
    EXPECT_TRUE(menus->checkForUpdatesAction()->isEnabled());
    updater.setPresentingEagle(true);
    EXPECT_TRUE(check.isBusy());
    EXPECT_FALSE(menus->checkForUpdatesAction()->isEnabled());
    updater.setPresentingEagle(false);
    EXPECT_TRUE(menus->checkForUpdatesAction()->isEnabled());
}
