// The pop-up routing: which pop-up comes next from scripted sources (every rule
// in its order), and in the window with the real queue, application updater and
// engine service: a report arriving while the history is open comes next, the
// application notice before the engine notice, the Eagle offer after the batch.
#include <QApplication>
#include <QTest>
#include <QThread>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

#include "EngineUpdates.h"
#include "MovableWorkspacePanel.h"
#include "SettingsStore.h"
#include "SheetRouting.h"
#include "UpdateController.h"
#include "VantoQueue.h"
#include "Workspace.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceState.h"
#include "WorkspaceWindow.h"
#include "event_loop.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::runUntil;

namespace {

// Sources whose every value the test sets; takes are counted.
class ScriptedSources : public SheetSources {
  public:
    bool updateSessionInProgress() const override { return session; }
    bool hasPendingReport() const override { return report.has_value() || reportVanishes; }
    std::optional<CompressionReport> takePendingReport() override {
        return std::exchange(report, std::nullopt);
    }
    bool updaterHasStatus() const override { return status; }
    std::optional<UpdateNotice> takeApplicationNotice() override {
        return std::exchange(appNotice, std::nullopt);
    }
    std::optional<UpdateNotice> takeEngineNotice() override {
        return std::exchange(engineNotice, std::nullopt);
    }
    bool queueWorking() const override { return working; }
    bool engineCheckingManually() const override { return engineCheck; }
    std::optional<EagleRelease> takePendingEagle() override { return std::exchange(eagle, std::nullopt); }
    void setPresentingEagle(bool on) override { presentingEagle = on; }

    bool session = false;
    std::optional<CompressionReport> report;
    bool reportVanishes = false;
    bool status = false;
    std::optional<UpdateNotice> appNotice;
    std::optional<UpdateNotice> engineNotice;
    bool working = false;
    bool engineCheck = false;
    std::optional<EagleRelease> eagle;
    bool presentingEagle = false;
};

std::optional<WorkspaceSheet::Kind> kindOf(const std::optional<WorkspaceSheet>& sheet) {
    return sheet ? std::optional(sheet->kind()) : std::nullopt;
}

EagleRelease release(const std::string& version) {
    EagleRelease r;
    r.version = version;
    r.notes = "改进";
    r.size = 1000;
    r.hash = std::string(64, 'a');
    return r;
}

}  // namespace

TEST(SheetRouting, RulesInOrder) {
    using K = WorkspaceSheet::Kind;
    ScriptedSources all;
    all.report = CompressionReport{};
    all.appNotice = UpdateNotice("应用", "a");
    all.engineNotice = UpdateNotice("引擎", "e");
    all.eagle = release("1.0.0");

    // A pop-up shown, or the update session at work: nothing is taken.
    EXPECT_FALSE(SheetRouting::next(true, all));
    all.session = true;
    EXPECT_FALSE(SheetRouting::next(false, all));
    all.session = false;
    ASSERT_TRUE(all.report && all.appNotice && all.engineNotice && all.eagle);

    // The report first, then the application's notice, then the engine's, then
    // the Eagle offer; each taken once.
    EXPECT_EQ(K::report, kindOf(SheetRouting::next(false, all)));
    EXPECT_FALSE(all.report);
    const std::optional<WorkspaceSheet> app = SheetRouting::next(false, all);
    ASSERT_EQ(K::update, kindOf(app));
    EXPECT_EQ("应用", app->notice()->title);
    const std::optional<WorkspaceSheet> engine = SheetRouting::next(false, all);
    ASSERT_EQ(K::update, kindOf(engine));
    EXPECT_EQ("引擎", engine->notice()->title);
    EXPECT_FALSE(all.presentingEagle);
    EXPECT_EQ(K::eagleUpdate, kindOf(SheetRouting::next(false, all)));
    EXPECT_TRUE(all.presentingEagle);
    EXPECT_FALSE(SheetRouting::next(false, all));

    // A user's application check holds notices and the Eagle offer, not a report.
    ScriptedSources checking;
    checking.status = true;
    checking.appNotice = UpdateNotice("应用", "a");
    checking.eagle = release("1.0.0");
    EXPECT_FALSE(SheetRouting::next(false, checking));
    checking.report = CompressionReport{};
    EXPECT_EQ(K::report, kindOf(SheetRouting::next(false, checking)));
    EXPECT_TRUE(checking.appNotice);

    // A report that has gone by the time it is taken: on to the next rules.
    ScriptedSources vanished;
    vanished.reportVanishes = true;
    vanished.engineNotice = UpdateNotice("引擎", "e");
    EXPECT_EQ(K::update, kindOf(SheetRouting::next(false, vanished)));

    // The queue's work and the user's engine check hold only the Eagle offer.
    for (bool engineCheck : {false, true}) {
        ScriptedSources busy;
        busy.working = !engineCheck;
        busy.engineCheck = engineCheck;
        busy.eagle = release("1.0.0");
        EXPECT_FALSE(SheetRouting::next(false, busy));
        EXPECT_TRUE(busy.eagle);
        EXPECT_FALSE(busy.presentingEagle);
        busy.engineNotice = UpdateNotice("引擎", "e");
        EXPECT_EQ(K::update, kindOf(SheetRouting::next(false, busy)));
    }
}

namespace {

// A batch runner that only records the batch; the test plays the pipeline.
class HeldRunner : public BatchRunner {
  public:
    struct Run : RunningBatch {
        BatchCallbacks callbacks;
        std::function<void()> onFinished;
        std::vector<Vanto> vantos;
        void cancel() override {}
    };
    std::shared_ptr<RunningBatch> run(BatchRequest request, BatchCallbacks callbacks, Executor&,
                                      std::function<void()> onFinished) override {
        last = std::make_shared<Run>();
        last->vantos = request.vantos;
        last->callbacks = std::move(callbacks);
        last->onFinished = std::move(onFinished);
        return last;
    }
    std::shared_ptr<Run> last;
};

// The window over the real models; updates are never looked up (no lookup runs
// without the periodic loop or a user check).
class RoutingWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queue = std::make_unique<VantoQueue>(QString::fromStdString(dir.path() + "/history"), store,
                                             QueueServices{.batchRunner = &runner});
        engine = std::make_unique<EngineUpdates>(BundleConfig::main(),
                                                 std::filesystem::path(dir.path() + "/engine"));
        UpdateController::Options options;
        options.eagleLookup = [](const CancelToken&) { return std::optional<EagleRelease>(); };
        options.installedEagleVersion = [this] { return installedEagle; };
        updater = std::make_unique<UpdateController>(std::move(options));
        window = std::make_unique<WorkspaceWindow>(
            *queue, WorkspaceModels{.updater = updater.get(), .engine = engine.get()});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }

    void TearDown() override {
        window.reset();
        updater.reset();
    }

    WorkspaceState& state() { return window->state(); }
    std::optional<WorkspaceSheet::Kind> kind() { return kindOf(state().sheet()); }

    // Closes the shown pop-up as its close button would and waits until the
    // next one (or none) is in place.
    void closeSheet() {
        const QString id = *state().sheetId();
        ASSERT_TRUE(
            runUntil([&] { return window->panelHost()->panel() != nullptr; }, std::chrono::seconds(5)));
        window->panelHost()->requestDismissal();
        ASSERT_TRUE(runUntil([&] { return state().sheetId() != id && !state().isPanelDismissing(); },
                             std::chrono::seconds(5)));
        QApplication::processEvents();
    }

    // Starts a batch of one image that the test finishes with finishBatch().
    void startBatch() {
        const std::string path = dir.file("a.png");
        qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(16, 16), 16, 16));
        queue->importURLs({path});
        ASSERT_TRUE(runUntil([&] { return !queue->importing() && queue->vantos().size() == 1; }));
        window->workspace()->startCompression();
        ASSERT_TRUE(runUntil([&] { return runner.last != nullptr; }));
        ASSERT_TRUE(queue->busy());
    }
    void finishBatch() {
        HeldRunner::Run& run = *runner.last;
        VantoResult r;
        r.vantoID = run.vantos[0].source;
        r.exports = {ExportResult::failure(OutputFormat::png, "无法写入")};
        run.callbacks.onStart(run.vantos[0]);
        run.callbacks.onResult(0, r);
        run.onFinished();
        ASSERT_TRUE(runUntil([&] { return !queue->busy(); }));
    }

    qvtest::TempDir dir;
    MemorySettingsStore store;
    HeldRunner runner;
    std::optional<std::string> installedEagle;
    std::unique_ptr<VantoQueue> queue;
    std::unique_ptr<EngineUpdates> engine;
    std::unique_ptr<UpdateController> updater;
    std::unique_ptr<WorkspaceWindow> window;
};

}  // namespace

TEST_F(RoutingWindowTest, AReportArrivingWhileTheHistoryIsOpenComesNext) {
    startBatch();
    window->workspace()->showHistory();
    ASSERT_EQ(WorkspaceSheet::Kind::history, kind());
    // Meanwhile the batch ends and both models put up a notice.
    finishBatch();
    updater->setNotice(UpdateNotice("应用更新", "a"));
    engine->setNotice(UpdateNotice("引擎更新", "e"));
    QApplication::processEvents();
    EXPECT_EQ(WorkspaceSheet::Kind::history, kind());
    EXPECT_TRUE(queue->pendingReport());

    closeSheet();
    EXPECT_EQ(WorkspaceSheet::Kind::report, kind());
    EXPECT_FALSE(queue->pendingReport());
    closeSheet();
    ASSERT_EQ(WorkspaceSheet::Kind::update, kind());
    EXPECT_EQ("应用更新", state().sheet()->notice()->title);
    EXPECT_FALSE(updater->notice());
    closeSheet();
    ASSERT_EQ(WorkspaceSheet::Kind::update, kind());
    EXPECT_EQ("引擎更新", state().sheet()->notice()->title);
    closeSheet();
    EXPECT_FALSE(state().sheet());
}

TEST_F(RoutingWindowTest, TheEagleOfferWaitsUntilTheBatchEnds) {
    startBatch();
    updater->offerEagle(release("2.0.0"), true);
    QApplication::processEvents();
    // The batch holds the offer back; the footer hides its button meanwhile.
    EXPECT_FALSE(state().sheet());
    EXPECT_TRUE(updater->pendingEagleRelease());
    // The user's engine check would hold it too.
    finishBatch();
    ASSERT_TRUE(runUntil([&] { return state().sheet().has_value(); }, std::chrono::seconds(5)));
    ASSERT_EQ(WorkspaceSheet::Kind::report, kind());
    EXPECT_TRUE(updater->pendingEagleRelease());
    engine->setManual(true);
    engine->setBusy(true);
    closeSheet();
    EXPECT_FALSE(state().sheet());
    EXPECT_FALSE(updater->isPresentingEagle());
    engine->setBusy(false);
    engine->setManual(false);
    ASSERT_TRUE(
        runUntil([&] { return kind() == WorkspaceSheet::Kind::eagleUpdate; }, std::chrono::seconds(5)));
    EXPECT_TRUE(updater->isPresentingEagle());
    EXPECT_FALSE(updater->pendingEagleRelease());
    EXPECT_EQ("eagle-2.0.0", *state().sheetId());
    // Closing it ends the presenting; the offer, taken once, is not shown again.
    closeSheet();
    EXPECT_FALSE(updater->isPresentingEagle());
    EXPECT_FALSE(state().sheet());
}

TEST_F(RoutingWindowTest, TheFootersEagleButtonTakesThePendingOffer) {
    updater->offerEagle(release("2.0.0"), true);
    ASSERT_TRUE(
        runUntil([&] { return kind() == WorkspaceSheet::Kind::eagleUpdate; }, std::chrono::seconds(5)));
    closeSheet();
    // Taken already: the footer's button opens the release it shows.
    ASSERT_TRUE(updater->eagleRelease());
    window->workspace()->openEagleUpdate(*updater->eagleRelease());
    EXPECT_EQ(WorkspaceSheet::Kind::eagleUpdate, kind());
    EXPECT_TRUE(updater->isPresentingEagle());
    closeSheet();
    // A newer offer pending when the button is pressed is consumed by it.
    updater->offerEagle(release("2.1.0"), true);
    ASSERT_TRUE(
        runUntil([&] { return kind() == WorkspaceSheet::Kind::eagleUpdate; }, std::chrono::seconds(5)));
    closeSheet();
    EXPECT_FALSE(updater->pendingEagleRelease());
}

TEST_F(RoutingWindowTest, ReturnClosesOnlyTheReportAndOnlyThePreviewMaximises) {
    startBatch();
    finishBatch();
    ASSERT_TRUE(runUntil([&] { return state().sheet().has_value(); }, std::chrono::seconds(5)));
    ASSERT_EQ(WorkspaceSheet::Kind::report, kind());
    EXPECT_TRUE(window->panelHost()->closesOnReturn());
    EXPECT_FALSE(window->panelHost()->supportsFrameMaximizing());
    closeSheet();
    state().setSheet(WorkspaceSheet::preview(queue->vantos().front().source, std::nullopt));
    EXPECT_FALSE(window->panelHost()->closesOnReturn());
    EXPECT_TRUE(window->panelHost()->supportsFrameMaximizing());
    // While a pop-up shows the window's content takes no input and is dimmed.
    EXPECT_FALSE(window->workspace()->content()->isEnabled());
    closeSheet();
    EXPECT_TRUE(window->workspace()->content()->isEnabled());
    window->workspace()->showHistory();
    EXPECT_FALSE(window->panelHost()->closesOnReturn());
    EXPECT_FALSE(window->panelHost()->supportsFrameMaximizing());
    closeSheet();
}

TEST_F(RoutingWindowTest, WhatAroseBeforeTheWindowShowsAtItsFirstDisplay) {
    window.reset();
    updater->setNotice(UpdateNotice("暂无可用更新", "a"));
    window = std::make_unique<WorkspaceWindow>(
        *queue, WorkspaceModels{.updater = updater.get(), .engine = engine.get()});
    EXPECT_FALSE(state().sheet());
    window->show();
    ASSERT_TRUE(runUntil([&] { return kind() == WorkspaceSheet::Kind::update; }, std::chrono::seconds(5)));
    closeSheet();
}

TEST_F(RoutingWindowTest, BecomingActiveWithdrawsAnOfferEagleHasCaughtUpWith) {
    updater->offerEagle(release("2.0.0"), true);
    ASSERT_TRUE(
        runUntil([&] { return kind() == WorkspaceSheet::Kind::eagleUpdate; }, std::chrono::seconds(5)));
    closeSheet();
    ASSERT_TRUE(updater->eagleRelease());
    installedEagle = "2.0.0";
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(updater->eagleRelease());
}
