// The Eagle update panel in its floating panel over a host window, with the
// release served by the loopback HTTPS server and a stand-in Eagle whose
// desktop entry starts a script that records its arguments: offer, download,
// verification and the hand-over, the failed states and retry, cancelling and
// closing mid-download, and the texts of each phase. Pictures of the phases go
// to the build folder.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "AppearanceContext.h"
#include "CappedFile.h"
#include "EagleUpdatePanel.h"
#include "MovableWorkspacePanel.h"
#include "WorkspaceButton.h"
#include "WorkspaceIconButton.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceTheme.h"
#include "eagle_fixtures.h"
#include "loopback_https_server.h"
#include "test_files.h"
#include "event_loop.h"

using namespace quorvane;
using qvtest::LoopbackHttpsServer;
using qvtest::runUntil;
using qvtest::ScriptedResponse;
namespace fs = std::filesystem;
using Phase = EagleUpdatePanel::Phase;

namespace {

// The assertion ends only this helper, not the calling test: with a hidden button no click is
// sent, and the caller goes on to its next step. The press is a real mouse event at the button's
// centre, so it takes the same route as a user's click.
void click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

std::string text(const QLabel* label) {
    return label->text().toStdString();
}

// Each test gets its own server, folders and host window, and drives one panel at a time through
// present(). The panel's callbacks write into phases_ and closes_ of this fixture, so the panel
// must be gone before those fields are.
class EagleUpdatePanels : public ::testing::Test {
  protected:
    // sandbox_ is built from temp_ and server_, so both have to stay declared ahead of it. The
    // body can use only EXPECT macros, since a constructor cannot hold the return that ASSERT
    // needs.
    EagleUpdatePanels() : sandbox_(temp_.path(), server_.clientSettings()) {
        // Downloads land in a folder whose name a shell would act on.
        sandbox_.setTemporaryFolder(fs::path(temp_.path()) / "tmp;$(touch INJECTED)");
        package_ = qvtest::packageBytes(40000);
        release_.version = "1.2.1";
        release_.notes = "新增批量压缩。\n修复了若干问题。";
        // Size and hash are computed from package_ itself. Serving package_ therefore passes
        // verification, and serving other bytes under the same release does not.
        release_.size = static_cast<std::int64_t>(package_.size());
        release_.hash = qvtest::sha256Hex(package_);
        release_.source = "gitee.test";
        host_.resize(800, 600);
        host_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    ~EagleUpdatePanels() override {
        // Members are destroyed in reverse order, so phases_ would go before presenter_. Ending
        // the panel here keeps a late phaseChanged from writing into a vector that no longer
        // exists.
        presenter_.reset();
        runUntil([] { return true; });
    }

    // The route is built from the literal 1.2.1, the version release_ also carries. The two have
    // to change together.
    void servePackage(ScriptedResponse response) {
        server_.route("gitee.test", qvtest::giteeEaglePath(ReleaseHosts::eaglePackageName("1.2.1")),
                      std::move(response));
    }
    void servePackage() {
        // At 7000 bytes a chunk, the 40000 bytes take five full chunks and a last one of 5000. A
        // chunked reply announces no total length, so the total has to come from release_.size.
        ScriptedResponse r = ScriptedResponse::ok(package_);
        r.length = ScriptedResponse::Length::chunked;
        r.chunkSize = 7000;
        servePackage(r);
    }

    // Returns a reference into the panel that presenter_ holds. It is valid until that panel
    // closes, presenter_ is reset or torn down, or present() is called again, which replaces the
    // presenter.
    EagleUpdatePanel& present(const EagleRelease& release) {
        presenter_ = std::make_unique<MovableWorkspacePanel>(
            &host_, false, false, [this, release](const WorkspacePanelItem&, std::function<void()> close) {
                // The content is created without a parent and handed to the presenter. It is found
                // again below as a descendant of the presenter's panel. The release is captured by
                // value, so the factory does not depend on the caller's object.
                auto* panel = new EagleUpdatePanel(
                    release,
                    [this, close] {
                        // The count goes up before close() runs, so a test can check it even while
                        // the panel is still fading out.
                        ++closes_;
                        close();
                    },
                    sandbox_.environment());
                // The connection is made after construction, so the starting offer phase is not
                // recorded and the lists in the tests begin with downloading.
                QObject::connect(panel, &EagleUpdatePanel::phaseChanged,
                                 [this](Phase phase) { phases_.push_back(phase); });
                return panel;
            });
        // The item's id carries the version, for example eagle-1.2.1. The factory above ignores
        // the item and uses the captured release instead.
        presenter_->setItem(
            WorkspacePanelItem{QStringLiteral("eagle-") + QString::fromStdString(release.version), {}});
        // The content is looked up only after the wait, when the presenter has a visible panel to
        // search in.
        EXPECT_TRUE(runUntil([&] { return presenter_->panel() && presenter_->panel()->isVisible(); }));
        EagleUpdatePanel* panel = presenter_->panel()->findChild<EagleUpdatePanel*>();
        EXPECT_NE(nullptr, panel);
        return *panel;
    }
    // Pictures land one level above the folder named by QV_BIN_DIR. Without that variable, or
    // without a panel, nothing is written, and the result of save() is ignored, so a picture
    // cannot fail a test.
    void picture(const char* name) {
        const QByteArray bin = qgetenv("QV_BIN_DIR");
        if (!bin.isEmpty() && presenter_->panel())
            presenter_->panel()->grab().save(
                QDir(QString::fromLocal8Bit(bin))
                    .absoluteFilePath(QStringLiteral("../eagle-panel-%1.png").arg(QLatin1String(name))));
    }
    // Adds one for each request whose target contains the package suffix. Repeated requests count
    // again, which is how the tests tell a retry from a reuse.
    int packageRequests() const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.target.find(".eagleplugin") != std::string::npos;
        return n;
    }

    qvtest::TempDir temp_;
    LoopbackHttpsServer server_;
    qvtest::EagleSandbox sandbox_;
    std::string package_;
    EagleRelease release_;
    QWidget host_;
    // Declared after host_, so the host window outlives the presenter that was built on it.
    std::unique_ptr<MovableWorkspacePanel> presenter_;
    // Phases in the order they were signalled, collected across panels. A test that looks at a
    // second run has to clear it first.
    std::vector<Phase> phases_;
    int closes_ = 0;
};

TEST_F(EagleUpdatePanels, OfferDownloadVerifyAndHandOver) {
    sandbox_.installRecordingEagle();
    servePackage();
    EagleUpdatePanel& panel = present(release_);
    EXPECT_EQ(EagleUpdatePanel::kWidth, panel.width());
    EXPECT_EQ(EagleUpdatePanel::kHeight, panel.height());
    EXPECT_EQ("Eagle 插件有新版本", text(panel.titleLabel()));
    // No manifest was written in this test, so there is no installed version to show.
    EXPECT_EQ("当前版本 尚未安装", text(panel.currentVersionLabel()));
    EXPECT_EQ("新版本 1.2.1", text(panel.newVersionLabel()));
    EXPECT_EQ(release_.notes, text(panel.notesLabel()));
    EXPECT_EQ("下载并安装", panel.primaryButton()->text().toStdString());
    EXPECT_EQ("稍后", panel.secondaryButton()->text().toStdString());
    EXPECT_TRUE(panel.closeButton()->isVisible());
    EXPECT_EQ("关闭", panel.closeButton()->accessibleName().toStdString());
    picture("offer");
    // The colours are compared before events are processed, so the labels must take the new
    // palette within setOverride() itself.
    AppearanceContext::shared().setOverride(Appearance::Dark);
    EXPECT_EQ(WorkspaceTheme::primaryText().dark(),
              panel.titleLabel()->palette().color(QPalette::WindowText));
    EXPECT_EQ(WorkspaceTheme::secondaryText().dark(),
              panel.notesLabel()->palette().color(QPalette::WindowText));
    QApplication::processEvents();
    picture("offer-dark");
    // The context is shared by the whole process. A dark override left in place would carry over
    // into later tests.
    AppearanceContext::shared().setOverride(std::nullopt);

    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return panel.phase() == Phase::ready; }));
    // Comparing the whole list checks the order and also that no phase is signalled twice.
    EXPECT_EQ((std::vector<Phase>{Phase::downloading, Phase::verifying, Phase::ready}), phases_);
    EXPECT_EQ(40000, panel.count());
    EXPECT_EQ("请在 Eagle 中确认安装", text(panel.titleLabel()));
    EXPECT_EQ("安装包已就绪。请在 Eagle 的安装窗口确认。", text(panel.bodyLabel()));
    EXPECT_EQ("打开 Eagle", panel.primaryButton()->text().toStdString());
    picture("ready");

    // The stand-in Eagle got the verified package, its path as one argument.
    ASSERT_TRUE(runUntil([&] { return !sandbox_.recordedArguments().empty(); }));
    // The record is awaited separately from the ready phase, because the script is a process of
    // its own and may write after the panel has moved on.
    const auto arguments = sandbox_.recordedArguments();
    ASSERT_EQ(1u, arguments.size());
    ASSERT_TRUE(panel.package().has_value());
    EXPECT_EQ(panel.package()->string(), arguments[0]);
    // The folder name arrives literally, with its semicolon and $( ) intact and in a single
    // argument, so no shell has split or expanded it.
    EXPECT_NE(std::string::npos, arguments[0].find(";$(touch INJECTED)"));
    const auto delivered = readFileCapped(arguments[0], 1 << 20);
    EXPECT_EQ(release_.hash, qvtest::sha256Hex(std::string(delivered.begin(), delivered.end())));
    EXPECT_FALSE(fs::exists(fs::path(temp_.path()) / "INJECTED"));

    // "打开 Eagle" hands the same package over again, without a download.
    fs::remove(sandbox_.recordPath());
    // With the first record removed, the wait below can be met only by a second start. Equal
    // arguments show that the same path was used, and the request count of one shows that nothing
    // was fetched again.
    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return !sandbox_.recordedArguments().empty(); }));
    EXPECT_EQ(arguments, sandbox_.recordedArguments());
    EXPECT_EQ(1, packageRequests());
    EXPECT_EQ(Phase::ready, panel.phase());
}

TEST_F(EagleUpdatePanels, AnEagleThatCannotStartFailsAndRetryDownloadsAgain) {
    const fs::path notExecutable = fs::path(temp_.path()) / "eagle-not-executable";
    // A file written this way gets no execute permission, so the desktop entry names a program
    // that exists but cannot be started. The download itself succeeds, and the failure comes at
    // the hand-over.
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    sandbox_.installEagle("\"" + notExecutable.string() + "\" %U");
    servePackage();
    EagleUpdatePanel& panel = present(release_);
    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return panel.phase() == Phase::failed; }));
    EXPECT_EQ("插件下载或安装失败", text(panel.titleLabel()));
    EXPECT_EQ("请检查网络连接和 Eagle 安装状态后重试。", text(panel.bodyLabel()));
    EXPECT_EQ("重试", panel.primaryButton()->text().toStdString());
    EXPECT_EQ("稍后", panel.secondaryButton()->text().toStdString());
    EXPECT_TRUE(panel.closeButton()->isVisible());
    picture("failed");

    // Replaces the broken entry while the failed panel stays open, so the retry has to look Eagle
    // up again rather than rely on what it found before.
    sandbox_.installRecordingEagle("%U");
    phases_.clear();
    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return panel.phase() == Phase::ready; }));
    EXPECT_EQ(2, packageRequests());
    ASSERT_TRUE(runUntil([&] { return !sandbox_.recordedArguments().empty(); }));
    EXPECT_EQ(0u, sandbox_.recordedArguments().at(0).rfind("file:///", 0));  // %U gives a file URL
}

TEST_F(EagleUpdatePanels, AFailedDownloadEndsInTheFailedPhase) {
    sandbox_.installRecordingEagle();
    // The bytes differ but the length is still 40000, so a size check cannot catch them and the
    // hash has to.
    servePackage(ScriptedResponse::ok(qvtest::packageBytes(40000, 9)));  // another digest everywhere
    EagleUpdatePanel& panel = present(release_);
    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return panel.phase() == Phase::failed; }));
    EXPECT_TRUE(sandbox_.recordedArguments().empty());
    // One verifying entry shows that the download was complete and the digest was what failed, and
    // that verification was not entered again.
    EXPECT_EQ(1, std::count(phases_.begin(), phases_.end(), Phase::verifying));
}

TEST_F(EagleUpdatePanels, BusyPanelOnlyOffersCancelAndCancelLeavesNoFailure) {
    sandbox_.installRecordingEagle();
    ScriptedResponse stalled = ScriptedResponse::ok(package_);
    // The server holds back the reply's head for 60 seconds. The panel stays in downloading at
    // zero bytes while the texts and buttons below are checked.
    stalled.headDelayMs = 60000;
    servePackage(stalled);
    EagleUpdatePanel& panel = present(release_);
    click(panel.primaryButton());
    // Waiting until the server has seen the request makes sure the cancel below hits a transfer
    // that is really under way.
    ASSERT_TRUE(runUntil([&] { return packageRequests() == 1; }));
    EXPECT_EQ(Phase::downloading, panel.phase());
    EXPECT_EQ("正在下载插件", text(panel.titleLabel()));
    EXPECT_EQ("0 B / 40 KB", text(panel.byteLabel()));
    EXPECT_EQ("0%", text(panel.percentLabel()));
    EXPECT_FALSE(panel.closeButton()->isVisible());
    EXPECT_FALSE(panel.primaryButton()->isVisible());
    EXPECT_EQ("取消更新", panel.secondaryButton()->text().toStdString());
    EXPECT_EQ("取消更新", panel.secondaryButton()->accessibleName().toStdString());
    picture("downloading");

    click(panel.secondaryButton());
    // The close callback has run by the time the click returns, although the panel itself still
    // has to fade out.
    EXPECT_EQ(1, closes_);
    // The panel fades out and goes; its download ends with it, no failed state.
    ASSERT_TRUE(runUntil([&] { return !presenter_->panel(); }));
    EXPECT_EQ(std::vector<Phase>{Phase::downloading}, phases_);
    EXPECT_TRUE(sandbox_.recordedArguments().empty());
}

TEST_F(EagleUpdatePanels, ClosingThePanelMidDownloadIsClean) {
    sandbox_.installRecordingEagle();
    ScriptedResponse slow = ScriptedResponse::ok(package_);
    slow.length = ScriptedResponse::Length::chunked;
    // The package takes 40 chunks of 1000 bytes, 20 ms apart, or roughly 800 ms. That leaves ample
    // time to close the panel once the first bytes are counted.
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 20;  // progress keeps arriving while the panel goes
    servePackage(slow);
    EagleUpdatePanel& panel = present(release_);
    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return panel.count() > 0; }));
    // The reference panel is dead after this line, so the checks below go through presenter_ only.
    presenter_->tearDown(false);  // the panel and its content are destroyed at once
    EXPECT_EQ(nullptr, presenter_->panel());
    ASSERT_TRUE(runUntil([&] { return true; }));
    // Network events still queued for the transfer are delivered now, after the panel has gone. A
    // callback that still held the panel would show up here.
    QApplication::processEvents();
    EXPECT_TRUE(sandbox_.recordedArguments().empty());
}

TEST_F(EagleUpdatePanels, ShippedPackageGoesStraightToEagleOrFails) {
    // A release with bundledPackage set is installed from that file. Hash and source stay unset,
    // since nothing is fetched or compared.
    EagleRelease shipped;
    shipped.version = "1.2.0";
    shipped.notes = EagleRelease::shippedNotes;
    shipped.size = 0;  // an empty package: the percentage never divides by zero
    shipped.bundledPackage = sandbox_.bundleFolder() / "Torvik-Eagle v1.2.0.eagleplugin";
    std::ofstream(*shipped.bundledPackage) << "";
    EXPECT_EQ("0%", EagleUpdatePanel::percentText(0, 0).toStdString());

    // Without Eagle: failed at once.
    {
        // The braces end this reference before the reset below destroys its panel, and free the
        // name for the second one.
        EagleUpdatePanel& panel = present(shipped);
        EXPECT_EQ("在 Eagle 中安装", panel.primaryButton()->text().toStdString());
        click(panel.primaryButton());
        ASSERT_TRUE(runUntil([&] { return panel.phase() == Phase::failed; }));
    }
    sandbox_.installRecordingEagle();
    sandbox_.writeManifest(R"({"id":"DADIZARUZIVUVU01","version":"1.1.0"})");
    // The first panel has already recorded its failed run here, which would spoil the exact
    // comparison below.
    phases_.clear();
    presenter_.reset();
    EagleUpdatePanel& panel = present(shipped);
    EXPECT_EQ("当前版本 1.1.0", text(panel.currentVersionLabel()));
    click(panel.primaryButton());
    ASSERT_TRUE(runUntil([&] { return panel.phase() == Phase::ready; }));
    // Even a bundled package passes through downloading, though nothing is transferred, and then
    // goes to ready without verifying.
    EXPECT_EQ((std::vector<Phase>{Phase::downloading, Phase::ready}), phases_);  // no verification
    ASSERT_TRUE(runUntil([&] { return !sandbox_.recordedArguments().empty(); }));
    EXPECT_EQ(shipped.bundledPackage->string(), sandbox_.recordedArguments().at(0));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EagleUpdatePanels, InstalledVersionIsReadWhenBuiltAndOnActivationOnly) {
    sandbox_.writeManifest(R"({"id":"DADIZARUZIVUVU01","version":"1.1.0"})");
    EagleUpdatePanel& panel = present(release_);
    EXPECT_EQ("当前版本 1.1.0", text(panel.currentVersionLabel()));
    sandbox_.writeManifest(R"({"id":"DADIZARUZIVUVU01","version":"1.2.1"})");
    // A repaint runs the paint code at once. The old version still shows afterwards, so painting
    // does not read the manifest.
    panel.repaint();
    EXPECT_EQ("当前版本 1.1.0", text(panel.currentVersionLabel()));
    panel.refreshInstalledVersion();  // what activation of the application does
    EXPECT_EQ("当前版本 1.2.1", text(panel.currentVersionLabel()));
}

TEST(EagleUpdatePanelTexts, ProgressTexts) {
    struct Case {
        std::int64_t count, size;
        const char* bytes;
        const char* percent;
    };
    // Byte counts use decimal units and are rounded, while percentages are cut off. 32768 of 40000
    // is 32.768 KB, shown as 33 KB, and 81.92 percent, shown as 81%. Cutting off keeps 100% for a
    // finished download. A size of 0 gives 0% instead of a division.
    const Case cases[] = {
        {0, 40000, "0 B / 40 KB", "0%"},
        {16384, 40000, "16 KB / 40 KB", "40%"},
        {32768, 40000, "33 KB / 40 KB", "81%"},
        {40000, 40000, "40 KB / 40 KB", "100%"},
        {0, 0, "0 B / 0 B", "0%"},
        {8388608, 16777216, "8.4 MB / 16.8 MB", "50%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes, EagleUpdatePanel::byteText(c.count, c.size).toStdString());
        EXPECT_EQ(c.percent, EagleUpdatePanel::percentText(c.count, c.size).toStdString());
    }
}

}  // namespace
