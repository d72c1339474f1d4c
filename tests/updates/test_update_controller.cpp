// The application updater over the loopback HTTPS server: the race of the three
// release sources, the user check with its notices, the background loop stepped
// by an injected sleeper, the Eagle offer rules, the four update-session duties
// with the feed fallback (a recording session stands in for an installing one),
// the notify-only session, and cancellation when the controller goes away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BundleConfig.h"
#include "NotifyOnlyUpdateSession.h"
#include "UpdateController.h"
#include "eagle_fixtures.h"
#include "loopback_https_server.h"
#include "event_loop.h"

using namespace quorvane;
using qvtest::drainEvents;
using qvtest::LoopbackHttpsServer;
using qvtest::runUntil;
using qvtest::ScriptedResponse;

namespace {

// Qt allows one application object per process, so an existing one is reused. Otherwise a static
// one is built and kept until the process ends. QCoreApplication keeps references to argc and
// argv, which is why both are static too: locals would dangle as soon as this function returned.
QCoreApplication& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "update-controller-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until done() holds; the limit only keeps a broken test
// from hanging.
const char* const kPage = "/kelmori/torvik-image-compressor/releases";
const char* const kPrimaryIndex = "/Kelmori/torvik-image-compressor/main/stable-linux.txt";
const char* const kMirrorIndex = "/torvik-updates/stable-linux.txt";
const std::string kGiteeFeed =
    "https://gitee.test/kelmori/torvik-image-compressor/releases/download/v1.3.21/appcast.xml";
const std::string kGithubFeed =
    "https://github.test/Kelmori/torvik-image-compressor/releases/download/v1.3.21/appcast.xml";
const std::string kMirrorFeed = "https://mirror.test/torvik-updates/v1.3.21/appcast.xml";

// Builds the smallest page that links a release. The version travels only in the tag inside the
// download path, so "v1.3.21" yields a link ending in /download/v1.3.21/appcast.xml. The tag
// carries a leading v, unlike the version in an index line.
std::string releasesPage(const std::string& tag) {
    return "<div class=\"releases-index\"><a href=\"/kelmori/torvik-image-compressor/releases/download/" +
           tag + "/appcast.xml\">feed</a></div>";
}

// Only the linux field varies. The windows field stays at 1.3.19, below the running 1.3.20, so a
// controller that read the wrong platform could not arrive at the 1.3.21 these tests expect.
std::string indexLine(const std::string& version) {
    return "linux=" + version + " windows=1.3.19 engine=12 engine_tag=engine-V1.0.11\n";
}

// The body is neither a release page nor an index line, so a lookup that ignored the status code
// would still find no version in it.
ScriptedResponse status(int code) {
    ScriptedResponse r;
    r.status = code;
    r.reason = "Status";
    r.body = "status";
    return r;
}

// Starts from a successful answer, so the failure is one of the connection and not of the HTTP
// status. FailedChecksNameTheFailure relies on the two giving different notices.
ScriptedResponse broken() {
    ScriptedResponse r = ScriptedResponse::ok(std::string(100, 'x'));
    r.closeAfterBytes = 0;  // the connection closes before any body byte
    return r;
}

// Everything but the version is fixed, so two releases made for the same version hold the same
// values. The tests compare whole releases with eagle_ and depend on that.
EagleRelease eagleRelease(const std::string& version) {
    EagleRelease r;
    r.version = version;
    r.notes = "notes";
    r.size = 10;
    r.hash = std::string(64, 'a');
    r.source = "gitee.test";
    return r;
}

// A session that records what the controller asks of it.
class RecordingSession : public UpdateSession {
  public:
    explicit RecordingSession(Delegate& delegate) : UpdateSession(delegate) {}
    // Counts the attempt before deciding, so a refused start is counted as well. The error text
    // set here is what the user later reads as the message of the notice.
    bool start(QString& error) override {
        ++starts;
        if (refuseStart) error = QStringLiteral("更新组件无法启动：测试");
        return !refuseStart;
    }
    // The session is not told which feed to use: it asks its delegate at the moment of the check.
    // Recording that answer makes feeds the ordered list of addresses the controller chose, with
    // an empty string standing for no address.
    void checkForUpdates() override { feeds.push_back(delegate().feedAddress().value_or("")); }
    bool updateInProgress() const override { return inProgress; }
    // The flag is stored before the signal goes out, because a listener that asks
    // updateInProgress() from its slot must already see the new value.
    void setInProgress(bool value) {
        inProgress = value;
        emit updateInProgressChanged();
    }
    UpdateSession::Delegate& owner() const { return delegate(); }

    bool refuseStart = false;
    bool inProgress = false;
    int starts = 0;
    std::vector<std::string> feeds;
};

class UpdateControllers : public ::testing::Test {
  protected:
    UpdateControllers() { application(); }
    // The controller goes first, while the server and the fields its callbacks reach through this
    // still exist. A lookup may still be running at this point, and it reads those fields.
    ~UpdateControllers() override { controller_.reset(); }

    // Builds the controller at version 1.3.20, so 1.3.21 is newer, 1.3.19 older and 1.3.20 up to
    // date. With recordingSession false no factory is set, and the controller falls back to the
    // session it makes by itself.
    UpdateController& make(bool testBuild = false, bool recordingSession = true) {
        QJsonObject values{{"CFBundleShortVersionString", "1.3.20"}};
        if (testBuild) values.insert("TorvikDocumentTestBuild", true);
        UpdateController::Options options;
        options.bundle = BundleConfig(values, "/nonexistent");
        options.hosts = qvtest::eagleTestHosts();
        options.session = server_.clientSettings();
        options.session.idleTimeout = 15;
        // Stands in for the plug-in lookup. When blocked it polls the token every 5 ms and ends
        // only through cancellation, so a controller that forgot to cancel would never get it
        // back. The fields are read without a lock, so a test should change them only while no
        // check is running.
        options.eagleLookup = [this](const CancelToken& cancel) -> std::optional<EagleRelease> {
            if (blockEagle_) {
                while (!cancel.isCancelled()) QThread::msleep(5);
                return std::nullopt;
            }
            return eagle_;
        };
        options.installedEagleVersion = [this] { return installedEagle_; };
        if (recordingSession) {
            // The controller owns the session and session_ merely points at it, so the pointer is
            // good only as long as the controller keeps that session. refuseStart_ is copied when
            // the session is made: changing it later affects the next session, not this one.
            options.sessionFactory = [this](UpdateSession::Delegate& delegate) {
                auto session = std::make_unique<RecordingSession>(delegate);
                session->refuseStart = refuseStart_;
                session_ = session.get();
                return session;
            };
        }
        // Never sleeps. It checks the 900 second (15 minute) pause and stores the wake-up call, so
        // a test starts the next pass by calling wakes_.back()(). The number of stored calls
        // therefore equals the number of pauses the loop has asked for.
        options.sleeper = [this](std::chrono::seconds delay, std::function<void()> wake) {
            EXPECT_EQ(900, delay.count());
            wakes_.push_back(std::move(wake));
        };
        controller_ = std::make_unique<UpdateController>(std::move(options));
        return *controller_;
    }

    // Every source answers with the running version.
    void upToDate() {
        // The page and the index files name the same version in their two formats. A test that
        // needs one source to differ calls this first and then routes that source again.
        server_.route("gitee.test", kPage, ScriptedResponse::ok(releasesPage("v1.3.20")));
        server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine("1.3.20")));
        server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine("1.3.20")));
    }
    // Runs one whole user check: the status must be set by the time checkNow returns, and its
    // clearing marks the end. The events still queued are drained so that callers see the final
    // state. A failed ASSERT leaves only this helper, and the calling test goes on.
    void userCheck() {
        controller_->checkNow();
        EXPECT_EQ("正在检查更新…", controller_->status().toStdString());
        ASSERT_TRUE(runUntil([&] { return !controller_->hasStatus(); }));
        drainEvents();
    }
    // Joins title and message with a bar so that one comparison covers both. No notice gives an
    // empty string.
    std::string noticeText() const {
        const auto& n = controller_->notice();
        return n ? (n->title + QStringLiteral("|") + n->message).toStdString() : "";
    }
    // Waits for the end of a pass, seen as one more request to sleep. The argument is the number
    // of wake-ups stored before that pass: 0 for the first, 1 after the first wake() and so on. By
    // the time the loop sleeps, it must no longer count as checking.
    void runPass(std::size_t wakesBefore) {
        ASSERT_TRUE(runUntil([&] { return wakes_.size() > wakesBefore; }));
        EXPECT_FALSE(controller_->isChecking());
    }

    LoopbackHttpsServer server_;
    std::optional<EagleRelease> eagle_;
    std::optional<std::string> installedEagle_;
    bool blockEagle_ = false;
    bool refuseStart_ = false;
    // Not owned. It is null until the factory has run, which tests use to see whether a session
    // was ever made.
    RecordingSession* session_ = nullptr;
    std::vector<std::function<void()>> wakes_;
    // Declared last, so even without the reset in the destructor it would be destroyed before the
    // members its callbacks use.
    std::unique_ptr<UpdateController> controller_;
};

// A test build must stay silent in both ways of checking. Draining the events before the last two
// expectations gives a wrongly started loop or lookup the chance to show itself as a stored
// wake-up or a server request.
TEST_F(UpdateControllers, TestBuildMakesNoChecksAndOnlyItsNotice) {
    UpdateController& c = make(true);
    c.runPeriodicChecks();
    EXPECT_FALSE(c.periodicChecksRunning());
    c.checkNow();
    EXPECT_FALSE(c.hasStatus());
    EXPECT_EQ("文档压缩测试版|此测试包独立于正式更新渠道。", noticeText());
    drainEvents();
    EXPECT_TRUE(wakes_.empty());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateControllers, UpToDateShowsTheRunningVersionOrTheEagleOffer) {
    upToDate();
    UpdateController& c = make();
    userCheck();
    EXPECT_EQ("暂无可用更新|当前版本为 1.3.20。", noticeText());
    EXPECT_FALSE(c.hasAvailableVersion());
    EXPECT_EQ(nullptr, c.session());

    // Clears the first notice, so that the empty notice after the second check proves that this
    // check raised none: the plug-in offer takes the place of the "no update" message.
    c.takeNotice();
    eagle_ = eagleRelease("1.2.0");
    userCheck();
    EXPECT_FALSE(c.notice().has_value());
    EXPECT_EQ(eagle_, c.eagleRelease());
    EXPECT_EQ(eagle_, c.pendingEagleRelease());
}

TEST_F(UpdateControllers, UserCheckIsRefusedWhileBusyOrPresentingEagle) {
    upToDate();
    UpdateController& c = make();
    int statusChanges = 0;
    // Counts changes over both checkNow calls below. The expected 2 is one for setting the status
    // and one for clearing it; a second call that was let through would add more.
    QObject::connect(&c, &UpdateController::statusChanged, [&] { ++statusChanges; });
    c.checkNow();
    EXPECT_FALSE(c.acceptsUserCheck());
    c.checkNow();  // status is set: nothing
    ASSERT_TRUE(runUntil([&] { return !c.hasStatus(); }));
    EXPECT_EQ(2, statusChanges);

    c.setPresentingEagle(true);
    EXPECT_FALSE(c.acceptsUserCheck());
    c.checkNow();
    EXPECT_FALSE(c.hasStatus());
    c.setPresentingEagle(false);

    // A session at work refuses it too.
    server_.route("gitee.test", kPage, ScriptedResponse::ok(releasesPage("v1.3.21")));
    // A newer release is needed here only to bring a session into being, since an up-to-date check
    // creates none.
    userCheck();
    ASSERT_NE(nullptr, session_);
    // The flag changes in the session, and the test then waits for the controller to follow. Only
    // when sessionInProgress() has turned does the refusal of checkNow say something about a busy
    // session.
    session_->setInProgress(true);
    ASSERT_TRUE(runUntil([&] { return c.sessionInProgress(); }));
    EXPECT_TRUE(c.isBusy());
    c.checkNow();
    EXPECT_FALSE(c.hasStatus());
    session_->setInProgress(false);
    ASSERT_TRUE(runUntil([&] { return !c.sessionInProgress(); }));
    EXPECT_TRUE(c.acceptsUserCheck());
}

TEST_F(UpdateControllers, FailedChecksNameTheFailure) {
    // Gitee links only an older release, both index files are unusable.
    server_.route("gitee.test", kPage, ScriptedResponse::ok(releasesPage("v1.3.19")));
    server_.route("raw.github.test", kPrimaryIndex, status(404));
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok("garbage"));
    // An offer is present during the failing checks to show that the application lookup and the
    // plug-in lookup end independently: the failure is reported and the plug-in is still offered.
    eagle_ = eagleRelease("1.2.0");
    UpdateController& c = make();
    userCheck();
    EXPECT_EQ("暂时无法检查软件更新|Gitee 返回的版本信息无法读取。", noticeText());
    EXPECT_EQ(eagle_, c.pendingEagleRelease());  // offered all the same

    // Gitee answers 503, the index hosts break the connection: the last failure
    // to arrive is named, whichever it is.
    server_.route("gitee.test", kPage, status(503));
    server_.route("raw.github.test", kPrimaryIndex, broken());
    server_.route("mirror.test", kMirrorIndex, broken());
    userCheck();
    const std::string text = noticeText();
    // Three lookups race, but two texts are enough: both index hosts break the connection and give
    // the same network message, while the 503 gives the other. Expecting just one of them would
    // make the test depend on timing.
    EXPECT_TRUE(text == "暂时无法检查软件更新|Gitee 返回了错误（503）。请稍后再试。" ||
                text == "暂时无法检查软件更新|网络连接失败，请稍后再试。")
        << text;
}

TEST_F(UpdateControllers, MirrorReleaseFeedFallbackTriesEachFeedOnce) {
    upToDate();
    // Only the mirror knows 1.3.21, while the other two report the running version. The newer
    // answer must win over the two up-to-date ones, and the first feed must be the one of the host
    // that reported it.
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine("1.3.21")));
    UpdateController& c = make();
    userCheck();
    EXPECT_EQ("1.3.21", c.availableVersion().toStdString());
    ASSERT_NE(nullptr, session_);
    EXPECT_EQ(1, session_->starts);
    EXPECT_EQ(std::vector<std::string>{kMirrorFeed}, session_->feeds);
    EXPECT_FALSE(c.notice().has_value());

    // The archive comes from the host that served the feed, for the found version only.
    UpdateSession::DownloadRequest request{"https://example.test/from-the-feed.zip"};
    // The controller found 1.3.21, so a feed item for 1.3.22 is not its release and the address
    // from the feed must stay untouched. The next call, with the matching version, shows the
    // replacement.
    c.prepareDownload({QStringLiteral("1.3.22")}, request);
    EXPECT_EQ("https://example.test/from-the-feed.zip", request.url);
    c.prepareDownload({QStringLiteral("1.3.21")}, request);
    EXPECT_EQ("https://mirror.test/torvik-updates/v1.3.21/Torvik-1.3.21-Linux.zip", request.url);

    // A network failure moves to Gitee, then GitHub, then nothing more.
    for (int i = 0; i < 4; ++i) {
        c.finishUpdateCycle(*session_, UpdateSession::CycleError::network);
        drainEvents();
    }
    EXPECT_EQ((std::vector<std::string>{kMirrorFeed, kGiteeFeed, kGithubFeed}), session_->feeds);
    // On the GitHub feed the archive is GitHub's.
    request.url = "https://example.test/from-the-feed.zip";
    c.prepareDownload({QStringLiteral("1.3.21")}, request);
    EXPECT_EQ(
        "https://github.test/Kelmori/torvik-image-compressor/releases/download/v1.3.21/"
        "Torvik-1.3.21-Linux.zip",
        request.url);
    // The session stays for the next check.
    userCheck();
    // Still one start, because the running session is reused. The feed count is the three from the
    // fallback plus one for this new check.
    EXPECT_EQ(1, session_->starts);
    EXPECT_EQ(4u, session_->feeds.size());
}

TEST_F(UpdateControllers, NoFallbackAfterACancelOrForOtherErrors) {
    upToDate();
    server_.route("gitee.test", kPage, ScriptedResponse::ok(releasesPage("v1.3.21")));
    UpdateController& c = make();
    userCheck();
    ASSERT_NE(nullptr, session_);
    EXPECT_EQ(std::vector<std::string>{kGiteeFeed}, session_->feeds);
    UpdateSession::DownloadRequest request{"https://gitee.test/archive.zip"};
    c.prepareDownload({QStringLiteral("1.3.21")}, request);
    EXPECT_EQ("https://gitee.test/archive.zip", request.url);  // a Gitee feed names its own archive

    // No error, a cancelled transfer and an unspecified error each end the cycle for good. They
    // are sent one after another and checked together below: the feed list must still hold its
    // single entry.
    c.finishUpdateCycle(*session_, std::nullopt);
    c.finishUpdateCycle(*session_, UpdateSession::CycleError::transferCancelled);
    c.finishUpdateCycle(*session_, UpdateSession::CycleError::other);
    // The cancel is noted before the failure arrives. A download failure that follows a cancel
    // counts as its consequence and must not start a transfer from another host.
    c.noteDownloadCancelled();
    c.finishUpdateCycle(*session_, UpdateSession::CycleError::downloadFailed);
    drainEvents();
    EXPECT_EQ(1u, session_->feeds.size());

    // The next user check that finds the release forgets the cancel.
    userCheck();
    c.finishUpdateCycle(*session_, UpdateSession::CycleError::feedUnreadable);
    drainEvents();
    // The second Gitee entry comes from the new check, and the GitHub one from the unreadable
    // feed. Gitee is skipped in this fallback because the new check had already used it.
    EXPECT_EQ((std::vector<std::string>{kGiteeFeed, kGiteeFeed, kGithubFeed}), session_->feeds);
}

TEST_F(UpdateControllers, ASessionThatCannotStartIsReportedAndTriedAgain) {
    server_.route("gitee.test", kPage, ScriptedResponse::ok(releasesPage("v1.3.21")));
    refuseStart_ = true;
    UpdateController& c = make();
    userCheck();
    EXPECT_EQ("暂时无法检查软件更新|更新组件无法启动：测试", noticeText());
    // A session that refused to start is not kept. session_ still holds its old address here and
    // must not be used until the next check has made a new session.
    EXPECT_EQ(nullptr, c.session());
    refuseStart_ = false;
    userCheck();
    ASSERT_NE(nullptr, c.session());
    // A single feed, although two checks ran: this is the second session, and its own list began
    // empty.
    EXPECT_EQ(std::vector<std::string>{kGiteeFeed}, session_->feeds);
}

TEST_F(UpdateControllers, NotifyOnlySessionShowsTheVersionAndItsPage) {
    upToDate();
    // Only the GitHub index reports the new version, yet the notice must send the user to the
    // Gitee release page for it.
    server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine("1.3.21")));
    UpdateController& c = make(false, false);
    userCheck();
    EXPECT_EQ(
        "发现新版本 1.3.21|这份安装由系统管理，不能在程序内更新。请从发布页面下载新版本："
        "https://gitee.test/kelmori/torvik-image-compressor/releases/tag/v1.3.21",
        noticeText());
    EXPECT_FALSE(c.sessionInProgress());
    // Looks at the requested paths, not at the answers: the Gitee page itself links an appcast.
    // The notify-only session must fetch neither a feed nor an archive.
    for (const auto& r : server_.requests()) {
        EXPECT_EQ(std::string::npos, r.target.find("appcast")) << r.target;
        EXPECT_EQ(std::string::npos, r.target.find(".zip")) << r.target;
    }
}

TEST_F(UpdateControllers, PeriodicPassesPublishWhatTheyFind) {
    upToDate();
    server_.route("gitee.test", kPage, ScriptedResponse::ok(releasesPage("v1.3.21")));
    UpdateController& c = make();
    c.runPeriodicChecks();
    runPass(0);
    EXPECT_EQ("1.3.21", c.availableVersion().toStdString());
    EXPECT_FALSE(c.notice().has_value());
    EXPECT_EQ(nullptr, c.session());  // the loop never starts a session

    // A failed lookup leaves it; one that finds nothing newer clears it.
    server_.route("gitee.test", kPage, status(500));
    server_.route("raw.github.test", kPrimaryIndex, status(500));
    server_.route("mirror.test", kMirrorIndex, status(500));
    // Starts the second pass by hand. The matching runPass(1) waits for the second stored wake-up,
    // so the two numbers must be kept in step when a pass is added.
    wakes_.back()();
    runPass(1);
    EXPECT_EQ("1.3.21", c.availableVersion().toStdString());
    upToDate();
    wakes_.back()();
    runPass(2);
    EXPECT_FALSE(c.hasAvailableVersion());
    EXPECT_FALSE(c.notice().has_value());
}

TEST_F(UpdateControllers, EagleOfferIsShownOncePerVersionByTheLoop) {
    upToDate();
    eagle_ = eagleRelease("1.2.0");
    UpdateController& c = make();
    c.runPeriodicChecks();
    runPass(0);
    EXPECT_EQ(eagle_, c.pendingEagleRelease());
    // Taking the offer empties the pending slot and returns what was in it, so the second take
    // gets nothing. The offer itself is stored separately and survives.
    EXPECT_EQ(eagle_, c.takePendingEagle());
    EXPECT_FALSE(c.takePendingEagle().has_value());
    EXPECT_EQ(eagle_, c.eagleRelease());  // still on offer in the footer

    wakes_.back()();
    runPass(1);
    EXPECT_FALSE(c.pendingEagleRelease().has_value());
    EXPECT_EQ(eagle_, c.eagleRelease());
    userCheck();  // a user check shows it again
    EXPECT_EQ(eagle_, c.pendingEagleRelease());

    // A newer plug-in version is pending again for the loop; none withdraws both.
    c.takePendingEagle();
    eagle_ = eagleRelease("1.2.1");
    wakes_.back()();
    runPass(2);
    EXPECT_EQ(eagle_, c.pendingEagleRelease());
    // A lookup that returns no release takes back the standing offer as well as the pending one.
    eagle_.reset();
    wakes_.back()();
    runPass(3);
    EXPECT_FALSE(c.eagleRelease().has_value());
    EXPECT_FALSE(c.pendingEagleRelease().has_value());
}

// Calls the offer methods directly, with no lookup involved. The offer goes away only if the
// installed version reads as equal or higher: 1.3.0 against 1.2.0 withdraws it, 1.1.9 does not. An
// unreadable or absent installed version keeps it, and so does the incomplete offered version
// "1.2".
TEST_F(UpdateControllers, RefreshWithdrawsTheOfferOnceTheInstalledPluginCaughtUp) {
    UpdateController& c = make();
    struct Case {
        std::string offered;
        std::optional<std::string> installed;
        bool withdrawn;
    };
    const Case cases[] = {
        {"1.2.0", "1.2.0", true},    {"1.2.0", "1.3.0", true},       {"1.2.0", "1.1.9", false},
        {"1.2.0", "garbage", false}, {"1.2.0", std::nullopt, false}, {"1.2", "1.2.0", false},
    };
    for (const Case& k : cases) {
        // Each round offers afresh, so no case inherits a withdrawal. Passing true makes the offer
        // pending even though 1.2.0 has been offered in an earlier round.
        c.offerEagle(eagleRelease(k.offered), true);
        installedEagle_ = k.installed;
        c.refreshEagleOffer();
        EXPECT_EQ(k.withdrawn, !c.eagleRelease().has_value())
            << k.offered << " " << k.installed.value_or("none");
        EXPECT_EQ(k.withdrawn, !c.pendingEagleRelease().has_value());
    }
}

TEST_F(UpdateControllers, StoppedLoopPublishesNothing) {
    // The Gitee page never comes while the index files fail: the pass waits.
    ScriptedResponse slow = ScriptedResponse::ok(releasesPage("v1.3.21"));
    slow.headDelayMs = 60000;
    server_.route("gitee.test", kPage, slow);
    server_.route("raw.github.test", kPrimaryIndex, status(500));
    server_.route("mirror.test", kMirrorIndex, status(500));
    blockEagle_ = true;
    UpdateController& c = make();
    c.runPeriodicChecks();
    EXPECT_TRUE(c.isChecking());
    // One request from each source has reached the server, so the pass is truly under way when it
    // is stopped. Stopping earlier could pass without any lookup to cancel.
    ASSERT_TRUE(runUntil([&] { return server_.requests().size() == 3; }));
    c.stopPeriodicChecks();
    ASSERT_TRUE(runUntil([&] { return !c.isChecking(); }));
    drainEvents();
    EXPECT_FALSE(c.hasAvailableVersion());
    // A stopped loop must not ask for another pause either, or it would come back to life at the
    // next wake-up.
    EXPECT_TRUE(wakes_.empty());
}

TEST_F(UpdateControllers, DestroyedDuringAUserCheckCancelsAndWaits) {
    ScriptedResponse slow = ScriptedResponse::ok(releasesPage("v1.3.21"));
    // All three answers are held back for 60000 ms and the plug-in lookup is blocked, so none of
    // the work can finish on its own before the controller is destroyed.
    slow.headDelayMs = 60000;
    server_.route("gitee.test", kPage, slow);
    server_.route("raw.github.test", kPrimaryIndex, slow);
    server_.route("mirror.test", kMirrorIndex, slow);
    blockEagle_ = true;
    UpdateController& c = make();
    int notices = 0;
    QObject::connect(&c, &UpdateController::noticeChanged, [&] { ++notices; });
    c.checkNow();
    ASSERT_TRUE(runUntil([&] { return server_.requests().size() == 3; }));
    // From here on c refers to a destroyed object. Draining the events afterwards would deliver a
    // late result if one were still queued, and the counter would show it.
    controller_.reset();  // returns once its lookups have stopped
    drainEvents();
    EXPECT_EQ(0, notices);
}

}  // namespace
