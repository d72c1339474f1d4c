// The engine update check over the loopback HTTPS server: background and user
// checks, their notices and usage events, one check at a time, the failures and
// the background loop with an injected sleeper.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ContinuousTimer.h"
#include "EngineError.h"
#include "EngineStore.h"
#include "EngineUpdateCheck.h"
#include "loopback_https_server.h"
#include "signing_tool.h"
#include "engine_packages.h"
#include "EngineUpdates.h"
#include "BundleConfig.h"
#include "test_files.h"
#include "event_loop.h"

using namespace quorvane;
using qvtest::runUntil;

using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;
namespace fs = std::filesystem;

namespace {

// Returns the process's one application object and creates it on first use. QCoreApplication keeps
// referring to argc and argv for its whole life, which is why they are static too.
QCoreApplication& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "updates-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    // The engine service's background work runs on the global pool: let its
    // threads end as soon as they are idle, so that none holds OpenSSL's
    // per-thread state when the process exits.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    return instance;
}

// Runs the event loop until done() holds; the limit only keeps a broken test
// from hanging.
const char* const kTagFolder = "/kelmori/torvik-image-compressor/releases/download/";
// The lookup reads two Gitee release pages, this shared one and the one for the platform. The
// tests put asset links on the platform page and leave the shared page without any.
const char* const kSharedPage = "/kelmori/torvik-image-compressor/releases/tag/compression-engine";
const char* const kPlatformPage = "/kelmori/torvik-image-compressor/releases/tag/compression-engine-linux";
const char* const kPrimaryIndex = "/Kelmori/torvik-image-compressor/main/stable-linux.txt";
const char* const kMirrorIndex = "/torvik-updates/stable-linux.txt";
const std::string kPlatformTag = "compression-engine-linux";

// An answer with no body or headers added. A 429 built here therefore carries no Retry-After.
ScriptedResponse status(int code, const char* reason) {
    ScriptedResponse r;
    r.status = code;
    r.reason = reason;
    return r;
}

// One link as it stands on a release page. The revision appears only in the file name: 41 gives a
// link ending in torvik-engine-linux-x86_64-41.bin.
std::string assetLink(const std::string& tag, std::uint32_t revision) {
    return std::string("<a href=\"") + kTagFolder + tag + "/" + ReleaseHosts::engineAssetName(revision) +
           "\">x</a>\n";
}

// One line of an index file. Only the engine number follows the argument; the tag stays
// engine-V1.4.0, which is the label of revision 41.
std::string indexLine(std::uint32_t revision) {
    return "linux=1.3.20 windows=1.3.19 engine=" + std::to_string(revision) + " engine_tag=engine-V1.4.0\n";
}

// One usage event as the check reported it. In these tests revision is the engine that was in use
// before the check, while data describes the outcome.
struct Event {
    QString name;
    std::uint32_t revision;
    QJsonObject data;
};

// Engine labels of the revisions used here.
std::string label(std::uint32_t revision) {
    // Labels count from zero in steps of ten: 41 becomes 40 and gives V1.4.0, 40 gives V1.3.9 and
    // 101 gives V2.0.0. The revision must be at least 1, since the unsigned subtraction would wrap
    // at 0.
    const std::uint32_t a = revision - 1;
    return "V" + std::to_string(a / 100 + 1) + "." + std::to_string(a / 10 % 10) + "." +
           std::to_string(a % 10);
}

// An engine service over a temporary data folder, talking to the loopback
// server, and its update check; notices, usage events and whether the check
// ever installed are recorded.
class EngineUpdateChecks : public ::testing::Test {
  protected:
    // The application object has to exist before the service and its signals. The service is made
    // before the check, which is built on a reference to it.
    EngineUpdateChecks() {
        application();
        fs::create_directories(bundleDir_);
        updates_ = makeService(true);
        check_ = makeCheck(*updates_);
    }
    // Tears down in the opposite order, the check before the service it refers to. Waiting for the
    // pool then makes sure no background job is still using the server, the key or the temporary
    // folder when those members go.
    ~EngineUpdateChecks() override {
        check_.reset();
        updates_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Builds a service with or without the public key. The two variants get separate data folders,
    // so a keyless service made inside a test does not see the engines installed for updates_.
    std::unique_ptr<EngineUpdates> makeService(bool withKey) {
        QJsonObject values{{"CFBundleIdentifier", "test.quorvane.check"}};
        if (withKey) values.insert("TorvikEngineKey", QString::fromStdString(key_.publicHex()));
        EngineUpdatesOptions options;
        options.root = fs::path(temp_.path()) / (withKey ? "data" : "keyless");
        options.session = server_.clientSettings();
        options.session.idleTimeout = 7;
        options.session.resourceTimeout = 30;
        options.hosts = ReleaseHosts{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
        auto service = std::make_unique<EngineUpdates>(BundleConfig(values, bundleDir_), options);
        // The callbacks keep the raw pointer because the unique_ptr is moved out to the caller.
        // The object itself stays where it is.
        EngineUpdates* raw = service.get();
        // A notice is kept only if it differs from the last one recorded, so repeated signals for
        // the same notice count once. Clearing the notice records nothing.
        QObject::connect(raw, &EngineUpdates::noticeChanged, [this, raw] {
            if (raw->notice() && (notices_.empty() || !(notices_.back() == *raw->notice())))
                notices_.push_back(*raw->notice());
        });
        // The flag stays set once raised. The service's own value is false again when a check has
        // ended, so reading it afterwards would not show that an install took place.
        QObject::connect(raw, &EngineUpdates::installingEngineChanged, [this, raw] {
            if (raw->installingEngine()) sawInstalling_ = true;
        });
        return service;
    }
    std::unique_ptr<EngineUpdateCheck> makeCheck(EngineUpdates& service) {
        return std::make_unique<EngineUpdateCheck>(
            service, [this](const QString& n, std::uint32_t r, const QJsonObject& d) {
                events_.push_back({n, r, d});
            });
    }

    // Puts a signed package straight into the store without a check or a download. The reload then
    // brings the service's current engine in line with the store.
    void install(std::uint32_t revision) {
        updates_->store().install(qvtest::testEnginePackage(key_, revision), revision);
        updates_->reloadCurrent();
    }
    // Offered: `offered` on the platform tag, the index files naming `indexed`.
    void offer(std::uint32_t offered, std::uint32_t indexed) {
        server_.route("gitee.test", kSharedPage, ScriptedResponse::ok("<html></html>"));
        server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(assetLink(kPlatformTag, offered)));
        server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine(indexed)));
        server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(indexed)));
    }
    // Serves the package only under the platform tag on Gitee, with the normal asset name. The
    // backup name, GitHub and the mirror get no package. The orders text is built into the package
    // and can make its self-test fail.
    void servePackage(std::uint32_t revision, const std::string& orders = "") {
        const auto package = qvtest::testEnginePackage(key_, revision, orders);
        server_.route("gitee.test", kTagFolder + kPlatformTag + "/" + ReleaseHosts::engineAssetName(revision),
                      ScriptedResponse::ok(std::string(package.begin(), package.end())));
    }
    fs::path executableOf(std::uint32_t revision) const {
        return updates_->store().revisionFolder(revision) / EngineStore::executableFileName;
    }
    // Runs one check and waits for its completion callback. The event loop has to run meanwhile,
    // because the result is delivered through it.
    void runCheck(bool manual) {
        bool done = false;
        check_->check(manual, [&] { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }
    // checkNow() takes no callback, so the end is seen by busy() turning false. The service is
    // already busy when checkNow() returns, so the wait cannot end before the check has begun.
    void pressAndWait() {
        check_->checkNow();
        ASSERT_TRUE(runUntil([&] { return !updates_->busy(); }));
    }
    // Counts requests by path without looking at the host. The primary and mirror index files have
    // different paths, so their counts stay apart.
    int hits(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.target == path;
        return n;
    }
    // The state every finished check must leave, whatever its result. The button title depends
    // only on whether a newer engine is known.
    void expectIdle() {
        EXPECT_FALSE(updates_->busy());
        EXPECT_FALSE(updates_->manual());
        EXPECT_FALSE(updates_->installingEngine());
        EXPECT_EQ(updates_->available() ? "更新压缩引擎" : "压缩引擎", updates_->buttonTitle().toStdString());
    }
    // QJsonObject keeps its keys sorted, so the compact text has a fixed form and the expected
    // strings list the keys alphabetically.
    static std::string json(const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    }

    qvtest::TempDir temp_;
    // Initialised from temp_, which therefore has to be declared above it.
    fs::path bundleDir_ = fs::path(temp_.path()) / "bundle";
    qvtest::SigningKey key_;
    LoopbackHttpsServer server_;
    std::vector<UpdateNotice> notices_;
    std::vector<Event> events_;
    bool sawInstalling_ = false;
    // The order of these two matters: the check refers to the service and has to be declared after
    // it.
    std::unique_ptr<EngineUpdates> updates_;
    std::unique_ptr<EngineUpdateCheck> check_;
};

// A description ending in a full-width stop or exclamation mark is joined directly to the
// following sentence, and other text gets a space between. An empty description also gets the
// space, so the message then begins with one.
TEST(EngineUpdateCheckText, NoSpaceAfterAFullWidthStop) {
    const struct {
        const char* description;
        const char* message;
    } cases[] = {
        {"请求较多，请稍后再试。", "请求较多，请稍后再试。压缩可继续使用V40。"},
        {"有问题！", "有问题！压缩可继续使用V40。"},
        {"disk full", "disk full 压缩可继续使用V40。"},
        {"", " 压缩可继续使用V40。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message,
                  EngineUpdateCheck::failureMessage(QString::fromUtf8(c.description), "V40").toStdString());
}

// Goes through the same update twice, first in the background and then by the user. The background
// check may only note that 41 exists; downloading, installing, notices and events belong to the
// user's check.
TEST_F(EngineUpdateChecks, BackgroundCheckOnlyNotesThenUserCheckInstalls) {
    install(40);
    offer(41, 40);
    servePackage(41);
    runCheck(false);
    EXPECT_TRUE(updates_->available());
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(sawInstalling_);
    // The package is available on the server, so zero requests for it shows that the background
    // check chose not to download.
    EXPECT_EQ(0, hits(kTagFolder + kPlatformTag + "/" + ReleaseHosts::engineAssetName(41)));
    EXPECT_EQ(40u, updates_->store().installedRevision());
    expectIdle();

    pressAndWait();
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("压缩引擎更新成功", notices_[0].title.toStdString());
    EXPECT_EQ("已启用" + label(41) + "，从下一批压缩任务起生效。", notices_[0].message.toStdString());
    EXPECT_EQ(41u, updates_->current().version);
    EXPECT_EQ(41u, updates_->store().installedRevision());
    EXPECT_FALSE(updates_->available());
    EXPECT_TRUE(sawInstalling_);
    ASSERT_EQ(1u, events_.size());
    EXPECT_EQ("engine_update", events_[0].name.toStdString());
    // The event still carries 40, the engine in use when the button was pressed, while
    // installed_revision in its data is already 41.
    EXPECT_EQ(40u, events_[0].revision);
    EXPECT_EQ(
        R"({"install_attempt":true,"installed_revision":41,"result":"installed","source":"gitee","target_revision":41})",
        json(events_[0].data));
    expectIdle();
}

TEST_F(EngineUpdateChecks, SecondPressDuringACheckRunsNoSecondCheck) {
    // Only the mirror names the installed revision; the others are below it. The
    // mirror answers only after a request the test makes once it has pressed a
    // third time, so the check is still running then.
    install(40);
    offer(39, 39);
    ScriptedResponse held = ScriptedResponse::ok(indexLine(40));
    // The mirror holds its answer back until /go-on has been requested, so the test and not a
    // delay decides how long the check runs.
    held.afterRequested = {"/go-on"};
    server_.route("mirror.test", kMirrorIndex, held);
    check_->checkNow();
    // Both flags are set before checkNow() returns. That is what turns the second press, made at
    // once, into a press during a running check.
    EXPECT_TRUE(updates_->busy());
    EXPECT_TRUE(updates_->manual());
    check_->checkNow();
    // Waits until the first check's requests have really gone out before the third press.
    ASSERT_TRUE(runUntil([&] { return hits(kMirrorIndex) > 0 && hits(kPlatformPage) > 0; }));
    check_->checkNow();
    EXPECT_TRUE(updates_->busy());
    // Only the arrival of this request matters, as it releases the mirror's answer. Its own result
    // is not looked at.
    HttpClient(server_.clientSettings()).get(HttpClient::Request("https://mirror.test/go-on", 64));
    ASSERT_TRUE(runUntil([&] { return !updates_->busy(); }));
    // Three presses, but one request for each source: the later ones joined the running check.
    EXPECT_EQ(1, hits(kPrimaryIndex));
    EXPECT_EQ(1, hits(kMirrorIndex));
    EXPECT_EQ(1, hits(kPlatformPage));
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("已是最新压缩引擎", notices_[0].title.toStdString());
    EXPECT_EQ("当前使用" + label(40) + "。", notices_[0].message.toStdString());
    ASSERT_EQ(1u, events_.size());
    // The mirror is reported as tencent. It is the only source that names 40, so it alone can
    // confirm that the installed engine is the newest.
    EXPECT_EQ(
        R"({"install_attempt":false,"installed_revision":40,"result":"up_to_date","source":"tencent","target_revision":40})",
        json(events_[0].data));
    expectIdle();
}

TEST_F(EngineUpdateChecks, UserTakesOverABackgroundCheck) {
    install(40);
    servePackage(41);
    // The 200 ms delay keeps both Gitee pages open while the user presses the button. Comparing
    // path with kSharedPage by pointer works because the loop walks over those same two pointers.
    for (const char* path : {kSharedPage, kPlatformPage}) {
        ScriptedResponse slow = ScriptedResponse::ok(path == kSharedPage ? "" : assetLink(kPlatformTag, 41));
        slow.headDelayMs = 200;
        server_.route("gitee.test", path, slow);
    }
    // With both index files missing, only Gitee can name 41.
    server_.route("raw.github.test", kPrimaryIndex, status(404, "Not Found"));
    server_.route("mirror.test", kMirrorIndex, status(404, "Not Found"));
    bool done = false;
    check_->check(false, [&] { done = true; });
    check_->checkNow();  // during the lookup
    EXPECT_TRUE(updates_->manual());
    // The callback of the background check still runs, although the user's press turned it into a
    // manual check that installs and reports.
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("压缩引擎更新成功", notices_[0].title.toStdString());
    ASSERT_EQ(1u, events_.size());
    EXPECT_EQ("installed", events_[0].data["result"].toString().toStdString());
    // One page request shows that the running lookup was taken over and not started again.
    EXPECT_EQ(1, hits(kPlatformPage));
    EXPECT_EQ(41u, updates_->store().installedRevision());
    expectIdle();
}

TEST_F(EngineUpdateChecks, NoKeyNoLoopAndCheckFailed) {
    // A second service beside the fixture's own. Its notices and events land in the same lists,
    // which nothing else has written to in this test.
    auto service = makeService(false);
    auto check = makeCheck(*service);
    // Without a key nothing could be verified, so the periodic loop does not even start.
    check->runPeriodicChecks();
    EXPECT_FALSE(check->periodicChecksRunning());
    EXPECT_TRUE(events_.empty());

    check->checkNow();
    EXPECT_EQ("正在检查…", service->buttonTitle().toStdString());
    ASSERT_TRUE(runUntil([&] { return !service->busy(); }));
    // A manual check still ends with a notice, but the failure is found locally, without asking
    // the server.
    EXPECT_TRUE(server_.requests().empty());
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("未能检查压缩引擎", notices_[0].title.toStdString());
    EXPECT_EQ("压缩引擎服务暂未启用。压缩可继续使用" + service->current().label + "。",
              notices_[0].message.toStdString());
    ASSERT_EQ(1u, events_.size());
    // Installed revision 0 stands for no installed engine. There is no target_revision, because no
    // lookup took place.
    EXPECT_EQ(
        R"({"install_attempt":false,"installed_revision":0,"result":"check_failed","source":"unknown"})",
        json(events_[0].data));
    // The check refers to the service, so it goes first.
    check.reset();
}

TEST_F(EngineUpdateChecks, EveryLookupThrottled) {
    // The Gitee pages answer last, with 429: only once the index files' 429 (an
    // unusable index) has been read. The installed executable was deleted behind
    // the service's back: the repair after the failure restores it.
    install(40);
    fs::remove(executableOf(40));
    ScriptedResponse throttled = status(429, "Too Many Requests");
    // Holding only the shared page back is enough to make the Gitee lookup finish last, since it
    // needs both pages.
    throttled.afterAnswered = {kPrimaryIndex, kMirrorIndex};
    server_.route("gitee.test", kSharedPage, throttled);
    server_.route("gitee.test", kPlatformPage, status(429, "Too Many Requests"));
    server_.route("raw.github.test", kPrimaryIndex, status(429, "Too Many Requests"));
    server_.route("mirror.test", kMirrorIndex, status(429, "Too Many Requests"));
    pressAndWait();
    ASSERT_EQ(1u, events_.size());
    // Throttling is reported as network_failed in the event. Only the notice tells the user that
    // there were too many requests.
    EXPECT_EQ(
        R"({"install_attempt":false,"installed_revision":40,"result":"network_failed","source":"unknown"})",
        json(events_[0].data));
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("未能检查压缩引擎", notices_[0].title.toStdString());
    EXPECT_EQ("请求较多，请稍后再试。压缩可继续使用" + label(40) + "。", notices_[0].message.toStdString());
    // The repair runs although the check itself failed, so a missing executable comes back even
    // when no source can be reached.
    EXPECT_TRUE(fs::exists(executableOf(40)));
    expectIdle();
}

// The notice after a failed lookup depends on what was known before. With an update already found
// it speaks of a failed update, where EveryLookupThrottled, with nothing found, speaks of a failed
// check.
TEST_F(EngineUpdateChecks, FailedLookupAfterABackgroundFind) {
    install(40);
    offer(41, 41);
    runCheck(false);
    // A failed assumption here would make the rest meaningless, so the test stops if the
    // background check did not find 41.
    ASSERT_TRUE(updates_->available());
    EXPECT_EQ("更新压缩引擎", updates_->buttonTitle().toStdString());
    // Gitee's failure (a network error) arrives last: its pages answer only once
    // the index files' failures have been read.
    ScriptedResponse late = ScriptedResponse::ok("<html></html>");
    late.afterAnswered = {kPrimaryIndex, kMirrorIndex};
    server_.route("gitee.test", kSharedPage, late);
    server_.route("gitee.test", kPlatformPage, status(404, "Not Found"));
    server_.route("raw.github.test", kPrimaryIndex, status(404, "Not Found"));
    server_.route("mirror.test", kMirrorIndex, status(404, "Not Found"));
    pressAndWait();
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("压缩引擎更新失败", notices_[0].title.toStdString());
    ASSERT_EQ(1u, events_.size());
    EXPECT_EQ("network_failed", events_[0].data["result"].toString().toStdString());
    EXPECT_TRUE(updates_->available()) << "a failure leaves it";
}

// The sources answer, but all name 39 while 40 is installed. That neither offers an update nor
// confirms that 40 is the newest, so the check counts as failed and names no target.
TEST_F(EngineUpdateChecks, EverySourceBelowTheInstalledRevision) {
    install(40);
    offer(39, 39);
    pressAndWait();
    ASSERT_EQ(1u, events_.size());
    EXPECT_EQ(
        R"({"install_attempt":false,"installed_revision":40,"result":"check_failed","source":"unknown"})",
        json(events_[0].data));
    EXPECT_EQ("服务器暂时无法确认是否有新版压缩引擎。压缩可继续使用" + label(40) + "。",
              notices_[0].message.toStdString());
}

// The package is signed correctly and downloads normally, but its self-test fails. Revision 40
// must stay installed.
TEST_F(EngineUpdateChecks, FailingSelfTestIsAVerificationFailure) {
    install(40);
    offer(41, 40);
    servePackage(41, "selftest fail\n");
    pressAndWait();
    ASSERT_EQ(1u, events_.size());
    // install_attempt is true because the download and installation were begun, although nothing
    // was installed in the end.
    EXPECT_EQ(
        R"({"install_attempt":true,"installed_revision":40,"result":"verification_failed","source":"gitee","target_revision":41})",
        json(events_[0].data));
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("压缩引擎更新失败", notices_[0].title.toStdString());
    EXPECT_EQ("新版压缩引擎自检失败。压缩可继续使用" + label(40) + "。", notices_[0].message.toStdString());
    EXPECT_EQ(40u, updates_->store().installedRevision());
    // The update remains on offer, so the user can try again.
    EXPECT_TRUE(updates_->available());
    expectIdle();
}

TEST_F(EngineUpdateChecks, LockHeldElsewhereIsAnInstallFailure) {
    install(40);
    offer(41, 40);
    servePackage(41);
    // There is no O_CREAT, so the lock file must already exist from the install above. A flock
    // lock belongs to the open file, so this second descriptor conflicts with the store's own even
    // inside one process.
    const int other =
        open((updates_->store().directory() / EngineStore::lockFileName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the test fail at once, not hang, if the store were still holding the lock.
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    pressAndWait();
    // Closing the descriptor releases the lock. O_CLOEXEC keeps a child process from inheriting it
    // and holding the lock longer.
    close(other);
    ASSERT_EQ(1u, events_.size());
    // The package was already verified at this point, so the failure is told apart from
    // verification and network failures.
    EXPECT_EQ("install_failed", events_[0].data["result"].toString().toStdString());
    EXPECT_TRUE(events_[0].data["install_attempt"].toBool());
    EXPECT_EQ("无法保存已验证的压缩引擎。压缩可继续使用" + label(40) + "。",
              notices_[0].message.toStdString());
}

TEST_F(EngineUpdateChecks, DownloadFailsEverywhere) {
    // Gitee answers the lookup: the index files answer only once its asset has
    // been asked for, so their lookups lose whatever the timing, and then name
    // 41 to the fallback downloads. No package is served anywhere.
    install(40);
    offer(41, 41);
    ScriptedResponse held = ScriptedResponse::ok(indexLine(41));
    // The index files wait for the request for Gitee's asset, so Gitee has certainly won the
    // lookup before they answer.
    held.afterRequested = {kTagFolder + kPlatformTag + "/" + ReleaseHosts::engineAssetName(41)};
    server_.route("raw.github.test", kPrimaryIndex, held);
    server_.route("mirror.test", kMirrorIndex, held);
    pressAndWait();
    ASSERT_EQ(1u, events_.size());
    // The event keeps gitee, the source that won the lookup, although the fallback downloads from
    // the other sources failed as well.
    EXPECT_EQ(
        R"({"install_attempt":true,"installed_revision":40,"result":"network_failed","source":"gitee","target_revision":41})",
        json(events_[0].data));
    EXPECT_EQ("压缩引擎更新失败", notices_[0].title.toStdString());
    // Only a lower bound is checked: the fallbacks read the index files again, and the requests of
    // the first lookup may be counted as well.
    EXPECT_LE(2, hits(kPrimaryIndex) + hits(kMirrorIndex)) << "each fallback reads its own index";
}

TEST_F(EngineUpdateChecks, FailureFollowedByAHigherEngineIsARecovery) {
    // 39 then 40 installed; 40's executable deleted, so 39 is in use.
    install(39);
    install(40);
    fs::remove(executableOf(40));
    // Makes the service take over the store's fallback. With the executable of 40 gone, the store
    // offers 39.
    updates_->setCurrent(updates_->store().current());
    ASSERT_EQ(39u, updates_->current().version);
    offer(41, 40);
    servePackage(41, "selftest fail\n");
    pressAndWait();
    ASSERT_EQ(1u, notices_.size());
    // Installing 41 fails, but the repair afterwards brings 40 back. Since 40 is higher than the
    // 39 in use before, the result is told as a recovery, with the reason for the failure added to
    // the message.
    EXPECT_EQ("已恢复压缩引擎", notices_[0].title.toStdString());
    EXPECT_EQ("当前使用" + label(40) + "。新版压缩引擎自检失败。", notices_[0].message.toStdString());
    ASSERT_EQ(1u, events_.size());
    EXPECT_EQ(39u, events_[0].revision);
    // The three revisions stay distinct: the event was raised for 39, 40 is installed again and 41
    // was the target. The result is repaired, not verification_failed.
    EXPECT_EQ(
        R"({"install_attempt":true,"installed_revision":40,"result":"repaired","source":"gitee","target_revision":41})",
        json(events_[0].data));
}

TEST_F(EngineUpdateChecks, InstalledButNotInUse) {
    // The newest revision is installed, but its executable was deleted: the
    // repair restores it.
    install(40);
    // Gitee names the installed revision itself, so there is nothing to download and only the
    // missing executable is left to deal with.
    offer(40, 39);
    fs::remove(executableOf(40));
    pressAndWait();
    ASSERT_EQ(1u, notices_.size());
    EXPECT_EQ("已恢复压缩引擎", notices_[0].title.toStdString());
    EXPECT_EQ("当前使用" + label(40) + "。", notices_[0].message.toStdString());
    // install_attempt is false: the executable came from the package kept in the store, not from a
    // new download.
    EXPECT_EQ(
        R"({"install_attempt":false,"installed_revision":40,"result":"repaired","source":"gitee","target_revision":40})",
        json(events_[0].data));
    EXPECT_TRUE(fs::exists(executableOf(40)));

    // The stored package is damaged too: one repair only, and a verification failure.
    fs::remove(executableOf(40));
    {
        const fs::path package = updates_->store().revisionFolder(40) / EngineStore::packageFileName;
        auto bytes = qvtest::read_file(package.string());
        // Flipping the bits of the last byte keeps the length and changes the content, so the
        // stored package no longer verifies and cannot supply the executable.
        bytes.back() ^= 0xFF;
        // Write permission is added first in case the store keeps its packages read-only.
        fs::permissions(package, fs::perms::owner_write, fs::perm_options::add);
        qvtest::write_file(package.string(), bytes);
    }
    pressAndWait();
    ASSERT_EQ(2u, notices_.size());
    EXPECT_EQ("未能检查压缩引擎", notices_[1].title.toStdString());
    EXPECT_EQ("压缩引擎签名、内容或兼容性校验失败。压缩可继续使用" + updates_->current().label + "。",
              notices_[1].message.toStdString());
    // With 40 beyond repair, a lower engine is in use, and the notice names that engine's label.
    EXPECT_LT(updates_->current().version, 40u);
    EXPECT_EQ("verification_failed", events_[1].data["result"].toString().toStdString());
    expectIdle();
}

TEST_F(EngineUpdateChecks, LoopChecksAtOnceThenEveryPeriod) {
    install(40);
    offer(40, 40);
    std::vector<std::chrono::seconds> waits;
    std::function<void()> wake;
    // Replaces the wait between passes. The test keeps the wake callback and calls it itself, so
    // the half-hour periods take no real time.
    check_->setSleeper([&](std::chrono::seconds d, std::function<void()> w) {
        waits.push_back(d);
        wake = std::move(w);
    });
    check_->runPeriodicChecks();
    EXPECT_TRUE(check_->periodicChecksRunning());
    // The loop sleeps only after its check has finished, so the first wait also marks the end of
    // the first check.
    ASSERT_TRUE(runUntil([&] { return waits.size() == 1; }));
    EXPECT_EQ(std::chrono::seconds(1800), waits[0]);
    EXPECT_EQ(1, hits(kMirrorIndex));
    EXPECT_TRUE(events_.empty());

    // A pass while a check runs is skipped.
    updates_->setBusy(true);
    wake();
    // The skipped pass asks for its next wait before wake() returns, without a lookup. The loop
    // carries on and does not end because the service was busy.
    EXPECT_EQ(2u, waits.size());
    updates_->setBusy(false);
    wake();
    ASSERT_TRUE(runUntil([&] { return waits.size() == 3; }));
    EXPECT_EQ(2, hits(kMirrorIndex));

    // Stopped: a late wake starts nothing.
    check_->stopPeriodicChecks();
    EXPECT_FALSE(check_->periodicChecksRunning());
    // This is the callback from the third wait, which the loop had handed out before it was
    // stopped.
    wake();
    // Gives work that the late wake might have queued a chance to run, so that the unchanged
    // counts below mean something.
    QCoreApplication::processEvents();
    EXPECT_EQ(3u, waits.size());
    EXPECT_EQ(2, hits(kMirrorIndex));
    EXPECT_TRUE(notices_.empty());
}

// Stopping the loop ends the repetition but does not cancel the check in progress, whose result is
// still recorded.
TEST_F(EngineUpdateChecks, StoppedLoopLetsARunningCheckFinish) {
    install(40);
    offer(41, 41);
    ScriptedResponse slow = ScriptedResponse::ok(indexLine(41));
    // The delay makes sure the check is still running when the loop is stopped.
    slow.headDelayMs = 200;
    server_.route("raw.github.test", kPrimaryIndex, slow);
    server_.route("mirror.test", kMirrorIndex, slow);
    server_.route("gitee.test", kPlatformPage, slow);
    int sleeps = 0;
    check_->setSleeper([&](std::chrono::seconds, std::function<void()>) { ++sleeps; });
    check_->runPeriodicChecks();
    EXPECT_TRUE(updates_->busy());
    check_->stopPeriodicChecks();
    ASSERT_TRUE(runUntil([&] { return !updates_->busy(); }));
    EXPECT_TRUE(updates_->available());
    // The loop would sleep once its check had ended. No sleep shows that it noticed the stop by
    // then.
    EXPECT_EQ(0, sleeps);
    expectIdle();
}

// Each start adds a different amount to fired, so the total tells which callbacks ran.
TEST(ContinuousTimer, FiresOnceAndStopCancels) {
    application();
    ContinuousTimer timer;
    int fired = 0;
    ASSERT_TRUE(timer.start(std::chrono::milliseconds(20), [&] { ++fired; }));
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(runUntil([&] { return fired == 1; }));
    // The timer is single-shot: after firing it is inactive and can be started again.
    EXPECT_FALSE(timer.isActive());

    ASSERT_TRUE(timer.start(std::chrono::milliseconds(20), [&] { fired += 10; }));
    timer.stop();
    ASSERT_TRUE(timer.start(std::chrono::milliseconds(40), [&] { fired += 100; }));
    // The cancelled 20 ms timer would come due before the 40 ms one. Had it fired, the count would
    // have become 11 and ended this wait early, whereas 1 + 100 gives the expected 101.
    ASSERT_TRUE(runUntil([&] { return fired != 1; }));
    EXPECT_EQ(101, fired);
}

}  // namespace
