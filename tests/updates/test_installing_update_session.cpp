// The installing update session under the real updater over the loopback HTTPS
// server: a user check finds the release, the session reads the feed, offers
// the signed item and installs it into the versions folder; refused feeds
// install nothing and let the updater try the next feed host; a cancelled
// installation; an item of another version than the updater found; the choice
// of session by where the program runs, and a system-prefix installation that
// finds the release, shows the notice and writes nothing anywhere.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "AppRelease.h"
#include "BundleConfig.h"
#include "InstallingUpdateSession.h"
#include "NotifyOnlyUpdateSession.h"
#include "UpdateController.h"
#include "UpdateSessionFactory.h"
#include "UserInstallation.h"
#include "VersionsFolder.h"
#include "app_release_fixtures.h"
#include "eagle_fixtures.h"
#include "loopback_https_server.h"
#include "test_files.h"
#include "event_loop.h"

using namespace quorvane;
using qvtest::ScriptedResponse;
using State = InstallingUpdateSession::State;
namespace fs = std::filesystem;

namespace {

// An installation probes the new program: slow on a loaded machine.
bool runUntil(const std::function<bool()>& done) {
    // Returns as soon as the condition holds, so the long limit costs time only when something is
    // broken.
    return qvtest::runUntil(done, std::chrono::seconds(60));
}

// Qt allows one application object per process, so an existing one is reused. Otherwise a static
// one is made here and shared by the later tests. argc and argv are static too, because Qt keeps
// referring to them for as long as the application lives.
QCoreApplication& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "installing-session-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until done() holds; the limit only keeps a broken test
// from hanging.
const char* const kPrimaryIndex = "/Kelmori/torvik-image-compressor/main/stable-linux.txt";
// The owner is spelled with a capital K on GitHub and a small one on Gitee. requestsFor compares
// paths exactly, so the two must not be mixed up.
const char* const kGithubFeed = "/Kelmori/torvik-image-compressor/releases/download/v1.3.21/appcast.xml";
const char* const kGiteeFeed = "/kelmori/torvik-image-compressor/releases/download/v1.3.21/appcast.xml";
const char* const kMirrorFeed = "/torvik-updates/v1.3.21/appcast.xml";
const char* const kGithubArchive =
    "/Kelmori/torvik-image-compressor/releases/download/v1.3.21/Torvik-1.3.21-Linux.zip";
const char* const kGiteeArchive =
    "/kelmori/torvik-image-compressor/releases/download/v1.3.21/Torvik-1.3.21-Linux.zip";
// The items carry the Gitee address even when GitHub serves the feed, so the log reveals whether
// the archive address was taken from the item or from the feed's host.
const std::string kItemURL = std::string("https://gitee.test") + kGiteeArchive;

// Each test starts with release 1.3.20 installed and current, a release index naming 1.3.21, and
// an archive of that version. A test serves its feeds, calls make() for an updater whose session
// factory records the session and its states, and then drives it with checkUntil, install and
// cancel.
class InstallingSessions : public ::testing::Test {
  protected:
    InstallingSessions()
        : root_(temp_.path()), versions_(root_ / "data" / qvtest::kTestBundleIdentifier / "versions") {
        application();
        fs::create_directories(versions_);
        qvtest::writeRelease(versions_ / "1.3.20", "1.3.20");
        // A relative link, so its target is just the version name, which is what the tests compare
        // after an installation.
        fs::create_symlink("1.3.20", versions_ / "current");
        // The release index on GitHub's raw host names 1.3.21; the other two
        // sources fail.
        server_.route(
            "raw.github.test", kPrimaryIndex,
            ScriptedResponse::ok("linux=1.3.21 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11\n"));
        // Built before the items are signed, because item() signs this archive's bytes.
        archive_ = qvtest::makeArchive(qvtest::releaseEntries("1.3.21"));
    }
    // Ends the updater first, while the server, the folder and the recorded states that its
    // session uses still exist.
    ~InstallingSessions() override { controller_.reset(); }

    // The updater with an installing session over `versions_`.
    UpdateController& make() {
        // The session of an earlier updater went with it.
        session_ = nullptr;
        // The running version is 1.3.20, one step below the 1.3.21 of the index, so a check has
        // something to find.
        UpdateController::Options options;
        options.bundle = BundleConfig(QJsonObject{{"CFBundleShortVersionString", "1.3.20"}}, "/nonexistent");
        options.hosts = qvtest::eagleTestHosts();
        options.session = server_.clientSettings();
        // Finds no engine release, which keeps the check about the application alone.
        options.eagleLookup = [](const CancelToken&) -> std::optional<EagleRelease> { return std::nullopt; };
        // Drops the callback it is given, so nothing that the updater postpones through it runs
        // during a test.
        options.sleeper = [](std::chrono::seconds, std::function<void()>) {};
        options.sessionFactory = [this](UpdateSession::Delegate& delegate) {
            // The session gets the versions folder, the running version and the public half of
            // key_, so an item signed with another key cannot verify.
            InstallingUpdateSession::Options o{
                UserInstallation{versions_, *ReleaseVersion::parse("1.3.20"), qvtest::kTestBundleIdentifier},
                *P256PublicKey::fromRaw(key_.publicRaw()),
                server_.clientSettings(),
                {}};
            auto session = std::make_unique<InstallingUpdateSession>(delegate, std::move(o));
            // Ownership passes to the updater with the return below. This plain pointer is valid
            // only while the updater keeps the session.
            session_ = session.get();
            // Records the path through the states. A repeated signal for the same state adds
            // nothing, so the list can be compared with the exact sequence expected.
            QObject::connect(session_, &InstallingUpdateSession::stateChanged, [this] {
                if (states_.empty() || states_.back() != session_->state())
                    states_.push_back(session_->state());
            });
            return session;
        };
        // Replaces the previous updater, which takes its session along.
        controller_ = std::make_unique<UpdateController>(std::move(options));
        return *controller_;
    }
    // Repeated calls for the same host and path are how a test swaps the feed between rounds;
    // GitHub is the default host.
    void serveFeed(const std::string& path, const std::vector<AppcastItem>& items,
                   const std::string& host = "github.test") {
        server_.route(host, path, ScriptedResponse::ok(qvtest::appcast(items)));
    }
    // Signs with key_ unless another key is given. Archive and address stay those of 1.3.21
    // whatever version is asked for, so an item of another version is meant for choosing or
    // refusing, not for installing.
    AppcastItem item(const std::string& version = "1.3.21", const qvtest::SigningKey* by = nullptr) const {
        return qvtest::signedItem(by ? *by : key_, version, kItemURL, archive_, "新增：更快的 PNG 压缩。");
    }
    // Starts a user check and waits until the session has settled in `state`.
    void checkUntil(State state) {
        controller_->checkNow();
        // Waits for the state and also for the updater's status to clear, so the check as a whole
        // has ended and not just the session's part. On failure the last state is printed as a
        // number, or -1 if no session was made.
        ASSERT_TRUE(runUntil([&] {
            return session_ && session_->state() == state && !controller_->hasStatus();
        })) << (session_ ? static_cast<int>(session_->state()) : -1);
    }
    // The folder's own entry and the lock file are left out, because an attempt that installs
    // nothing may still touch them. Whatever else is below the folder must stay identical.
    std::map<std::string, std::string> contents() const {
        auto entries = qvtest::snapshot(versions_);
        entries.erase("versions");
        entries.erase("versions/.lock");
        return entries;
    }
    // Counts over the server's whole log, so the number includes requests from earlier checks in
    // the same test.
    int requestsFor(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.target == path;
        return n;
    }

    // The order of the members matters: the paths are built from temp_, and controller_ comes last
    // so that it is destroyed before the things it uses.
    qvtest::TempDir temp_;
    fs::path root_;
    fs::path versions_;
    qvtest::LoopbackHttpsServer server_;
    qvtest::SigningKey key_;
    std::string archive_;
    InstallingUpdateSession* session_ = nullptr;
    std::vector<State> states_;
    std::unique_ptr<UpdateController> controller_;
};

}  // namespace

TEST_F(InstallingSessions, AUserCheckInstallsTheSignedRelease) {
    // The older 1.3.19 stands first in the feed, so the session has to choose by version and not
    // by position.
    serveFeed(kGithubFeed, {item("1.3.19"), item()});
    server_.route("github.test", kGithubArchive, ScriptedResponse::ok(archive_));
    // Taken before the installation, to show later that adding a release leaves the running one
    // untouched.
    const auto before = qvtest::snapshot(versions_ / "1.3.20");
    UpdateController& c = make();
    checkUntil(State::offering);
    EXPECT_TRUE(c.sessionInProgress());
    ASSERT_TRUE(session_->release());
    EXPECT_EQ("1.3.21", session_->release()->version.label());
    EXPECT_EQ("新增：更快的 PNG 压缩。", session_->release()->notes);
    EXPECT_EQ("1.3.20", session_->runningVersion().toStdString());

    session_->install();
    ASSERT_TRUE(runUntil([&] { return session_->state() == State::installed; }));
    // Waited for separately, because the updater may notice the end of the session later than the
    // session itself reports it.
    ASSERT_TRUE(runUntil([&] { return !c.sessionInProgress(); }));
    // Switching this link is what makes the new release the current one.
    EXPECT_EQ("1.3.21", fs::read_symlink(versions_ / "current").string());
    EXPECT_EQ(before, qvtest::snapshot(versions_ / "1.3.20"));
    EXPECT_EQ(versions_ / "1.3.21/bin/quorvane", session_->installedProgram());
    // The feed came from GitHub, so the archive was fetched there, not from the
    // item's Gitee address.
    EXPECT_EQ(1, requestsFor(kGithubArchive));
    EXPECT_EQ(0, requestsFor(kGiteeArchive));
    // The complete sequence, so a skipped or repeated step fails as well as a wrong final state.
    EXPECT_EQ((std::vector<State>{State::checking, State::offering, State::downloading, State::verifying,
                                  State::installing, State::installed}),
              states_);

    // Another check offers the restart again instead of installing twice.
    checkUntil(State::installed);
    // Still one download after the second check.
    EXPECT_EQ(1, requestsFor(kGithubArchive));
}

TEST_F(InstallingSessions, RefusedFeedsInstallNothingAndTheNextHostIsTried) {
    qvtest::SigningKey other;
    AppcastItem renamed = item();
    // Changed after signing, so the key is right but the signature does not cover the version that
    // the item claims.
    renamed.version = "1.3.22";  // signed as 1.3.21
    struct Case {
        const char* what;
        std::vector<AppcastItem> items;
    };
    // In the last case the signatures are good. 1.3.20 equals the running version, which shows
    // that equal does not count as newer.
    const std::vector<Case> cases{
        {"a wrong key", {item("1.3.21", &other)}},
        {"a signed version that differs from the item's", {renamed}},
        {"a signed version that is not newer", {item("1.3.20"), item("1.3.19")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every feed host serves the same refused feed.
        serveFeed(kGithubFeed, c.items);
        // Every host must refuse, or the updater would find a usable feed on its second or third
        // try and the final state would not be failed.
        serveFeed(kGiteeFeed, c.items, "gitee.test");
        serveFeed(kMirrorFeed, c.items, "mirror.test");
        // The archives can be fetched, so a count of zero means that none was asked for, not that
        // the download failed.
        server_.route("github.test", kGithubArchive, ScriptedResponse::ok(archive_));
        server_.route("gitee.test", kGiteeArchive, ScriptedResponse::ok(archive_));
        const auto before = contents();
        // The log keeps growing over the rounds, so each round counts from here on.
        const std::size_t requestsBefore = server_.requests().size();
        make();
        checkUntil(State::failed);
        EXPECT_EQ(InstallingUpdateSession::noUsableReleaseText, session_->failureText().toStdString());
        // Each of the three feed hosts was asked once; no archive was.
        int feeds = 0, archives = 0;
        const auto requests = server_.requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
            feeds += requests[i].target == kGithubFeed || requests[i].target == kGiteeFeed ||
                     requests[i].target == kMirrorFeed;
            archives += requests[i].target.find(".zip") != std::string::npos;
        }
        EXPECT_EQ(3, feeds);
        EXPECT_EQ(0, archives);
        EXPECT_EQ(before, contents());
        // Names starting with a dot would be leftovers of an unfinished installation.
        EXPECT_TRUE(qvtest::namesStartingWith(versions_, ".").size() <= 1);  // at most the lock
        EXPECT_FALSE(controller_->sessionInProgress());
        // Ends this round's updater before the next one changes the feeds.
        controller_.reset();
    }
}

TEST_F(InstallingSessions, ABadArchiveFailsWithoutFallbackAndACancelledOneLeavesNothing) {
    serveFeed(kGithubFeed, {item()});
    std::string flipped = archive_;
    // Changes one bit a third of the way in. The size still matches, so only a check of the
    // contents can catch it.
    flipped[flipped.size() / 3] ^= 0x40;
    server_.route("github.test", kGithubArchive, ScriptedResponse::ok(flipped));
    const auto before = contents();
    make();
    checkUntil(State::offering);
    session_->install();
    ASSERT_TRUE(runUntil([&] { return session_->state() == State::failed; }));
    EXPECT_EQ("更新包校验失败，已放弃安装。", session_->failureText().toStdString());
    // Unlike a refused feed, where the next host is tried, a bad archive ends the attempt at the
    // first feed.
    EXPECT_EQ(1u, controller_->attemptedFeeds().size());  // a verification failure tries no other feed
    EXPECT_EQ(before, contents());

    // An archive whose second piece would come only after half a minute,
    // cancelled once the first has arrived.
    ScriptedResponse slow = ScriptedResponse::ok(archive_);
    slow.length = ScriptedResponse::Length::chunked;
    slow.chunkSize = 256;
    slow.chunkDelayMs = 30000;
    server_.route("github.test", kGithubArchive, slow);
    // Clears the failure shown by the first half before a new check starts.
    session_->dismiss();
    checkUntil(State::offering);
    session_->install();
    // Makes sure that part of the archive has arrived, so the cancellation has something to clean
    // up.
    ASSERT_TRUE(runUntil([&] { return session_->received() > 0; }));
    EXPECT_TRUE(session_->canCancel());
    session_->cancel();
    // False at once, before the session has wound down, so a second cancel is not offered in
    // between.
    EXPECT_FALSE(session_->canCancel());
    // A cancelled installation ends in idle with no failure text, which sets it apart from a
    // failed one.
    ASSERT_TRUE(runUntil([&] { return session_->state() == State::idle; }));
    EXPECT_TRUE(session_->failureText().isEmpty());
    EXPECT_EQ(before, contents());
    EXPECT_EQ(1u, controller_->attemptedFeeds().size());
    EXPECT_EQ("1.3.20", fs::read_symlink(versions_ / "current").string());
}

TEST_F(InstallingSessions, AnItemOfAnotherVersionKeepsItsAddressAndInstallsWhenItVerifies) {
    // The index said 1.3.21; the feed offers a signed 1.3.22, whose archive is
    // fetched from the item's own address.
    const std::string newer = qvtest::makeArchive(qvtest::releaseEntries("1.3.22"));
    const std::string path =
        "/kelmori/torvik-image-compressor/releases/download/v1.3.22/Torvik-1.3.22-Linux.zip";
    serveFeed(kGithubFeed, {qvtest::signedItem(key_, "1.3.22", "https://gitee.test" + path, newer)});
    server_.route("gitee.test", path, ScriptedResponse::ok(newer));
    make();
    checkUntil(State::offering);
    session_->install();
    ASSERT_TRUE(runUntil([&] { return session_->state() == State::installed; }));
    EXPECT_EQ(1, requestsFor(path));
    // The archive address on the feed's host is for the version the updater found. Using it here
    // would fetch 1.3.21 for an item that says 1.3.22.
    EXPECT_EQ(0, requestsFor(kGithubArchive));
    EXPECT_EQ("1.3.22", fs::read_symlink(versions_ / "current").string());
}

// Two decisions are tested: whether detect() recognises a per-user installation, and which session
// the factory makes from that answer and the key.
TEST(UpdateSessionChoice, OnlyAPerUserInstallationWithAKeyInstalls) {
    qvtest::TempDir temp;
    const fs::path root = temp.path();
    const fs::path data = root / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path versions = data / qvtest::kTestBundleIdentifier / "versions";
    qvtest::writeRelease(versions / "1.3.20", "1.3.20");
    // The same release laid out as a system prefix. It differs from the first by its place, since
    // no versions folder lies above it.
    qvtest::writeRelease(root / "prefix", "1.3.20");
    fs::create_directories(root / "home/.local/bin");
    // A launcher link like the one a user starts, which detect() has to follow into the versions
    // folder.
    fs::create_symlink(versions / "1.3.20/bin/quorvane", root / "home/.local/bin/quorvane");
    qvtest::SigningKey key;
    // The key is optional, so that its absence can be tested with everything else in order.
    auto bundle = [&](const std::string& version, bool withKey) {
        QJsonObject values{{"CFBundleIdentifier", qvtest::kTestBundleIdentifier},
                           {"CFBundleShortVersionString", QString::fromStdString(version)}};
        if (withKey) values.insert("TorvikAppUpdateKey", QString::fromStdString(key.publicHex()));
        return BundleConfig(values, "/nonexistent");
    };

    const auto found = UserInstallation::detect(root / "home/.local/bin/quorvane", bundle("1.3.20", true));
    ASSERT_TRUE(found);
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(fs::canonical(versions), found->versions);
    EXPECT_EQ("1.3.20", found->running.label());
    EXPECT_FALSE(UserInstallation::detect(root / "prefix/bin/quorvane", bundle("1.3.20", true)));
    // The folder is named 1.3.20 but the bundle says 1.3.21. The two must agree for the
    // installation to be recognised.
    EXPECT_FALSE(UserInstallation::detect(versions / "1.3.20/bin/quorvane", bundle("1.3.21", true)));
    EXPECT_FALSE(UserInstallation::detect(root / "missing/bin/quorvane", bundle("1.3.20", true)));
    ::chmod(versions.c_str(), 0775);
    // Mode 0775 lets the group write into the folder, which is enough to refuse it. The mode is
    // put back afterwards.
    EXPECT_FALSE(UserInstallation::detect(versions / "1.3.20/bin/quorvane", bundle("1.3.20", true)));
    ::chmod(versions.c_str(), 0755);
    // The build's own test program runs from no versions folder.
    EXPECT_FALSE(UserInstallation::ofRunningProgram());

    // Answers with nothing and ignores the calls. That is enough here, because no check is started
    // and the test looks only at the type of session made.
    struct Delegate : UpdateSession::Delegate {
        std::optional<std::string> feedAddress() const override { return std::nullopt; }
        void prepareDownload(const UpdateSession::Item&, UpdateSession::DownloadRequest&) override {}
        void noteDownloadCancelled() override {}
        void finishUpdateCycle(UpdateSession&, std::optional<UpdateSession::CycleError>) override {}
        std::optional<QString> pendingVersion() const override { return std::nullopt; }
        void presentNotice(const UpdateNotice&) override {}
    } delegate;
    application();
    const ReleaseHosts hosts = qvtest::eagleTestHosts();
    int installing = 0;
    // Called by the factory for an installing session. The count stays at one to the end, so the
    // notify-only sessions below do not trigger it.
    auto count = [&](InstallingUpdateSession&) { ++installing; };
    auto session = UpdateSessionFactory::make(delegate, found, bundle("1.3.20", true), hosts, {}, count);
    EXPECT_TRUE(dynamic_cast<InstallingUpdateSession*>(session.get()));
    EXPECT_EQ(1, installing);
    // An installation without a key, and then a key without an installation: either one missing
    // leads to the session that only notifies.
    EXPECT_TRUE(dynamic_cast<NotifyOnlyUpdateSession*>(
        UpdateSessionFactory::make(delegate, found, bundle("1.3.20", false), hosts, {}, count).get()));
    EXPECT_TRUE(dynamic_cast<NotifyOnlyUpdateSession*>(
        UpdateSessionFactory::make(delegate, std::nullopt, bundle("1.3.20", true), hosts, {}, count).get()));
    EXPECT_EQ(1, installing);
}

TEST(SystemPrefixInstallation, TheCheckShowsTheNoticeAndWritesNothing) {
    application();
    qvtest::TempDir temp;
    const fs::path root = temp.path();
    // The places where the program could write are moved below root by the variables set next, so
    // the snapshot comparison at the end would see a file left in any of them.
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "tmp"})
        fs::create_directories(root / folder);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    qvtest::writeRelease(root / "usr", "1.3.20");
    // Taken after the whole layout is in place, so a later difference can only come from the
    // check.
    const auto before = qvtest::snapshot(root);

    qvtest::LoopbackHttpsServer server;
    server.route("raw.github.test", kPrimaryIndex,
                 ScriptedResponse::ok("linux=1.3.21 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11\n"));
    qvtest::SigningKey key;
    // The key is present, so the missing versions folder is the only reason for the notice-only
    // session.
    const BundleConfig bundle(QJsonObject{{"CFBundleIdentifier", qvtest::kTestBundleIdentifier},
                                          {"CFBundleShortVersionString", "1.3.20"},
                                          {"TorvikAppUpdateKey", QString::fromStdString(key.publicHex())}},
                              root / "usr/share/quorvane");
    const ReleaseHosts hosts = qvtest::eagleTestHosts();
    UpdateController::Options options;
    options.bundle = bundle;
    options.hosts = hosts;
    options.session = server.clientSettings();
    options.eagleLookup = [](const CancelToken&) -> std::optional<EagleRelease> { return std::nullopt; };
    options.sleeper = [](std::chrono::seconds, std::function<void()>) {};
    options.sessionFactory = [&](UpdateSession::Delegate& delegate) {
        // The installation is detected from the program's path below the prefix, as at a real
        // start, instead of being passed in as missing.
        return UpdateSessionFactory::make(delegate,
                                          UserInstallation::detect(root / "usr/bin/quorvane", bundle), bundle,
                                          hosts, server.clientSettings());
    };
    UpdateController controller(std::move(options));
    controller.checkNow();
    // Waits for the notice and for the check to finish, so the request log and the folders are
    // final when they are examined.
    ASSERT_TRUE(runUntil([&] { return !controller.hasStatus() && controller.notice(); }));
    EXPECT_EQ("1.3.21", controller.availableVersion().toStdString());
    EXPECT_EQ("发现新版本 1.3.21", controller.notice()->title.toStdString());
    EXPECT_TRUE(dynamic_cast<NotifyOnlyUpdateSession*>(controller.session()));
    // Neither a feed nor an archive was asked for.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(std::string::npos, r.target.find("appcast")) << r.target;
        EXPECT_EQ(std::string::npos, r.target.find(".zip")) << r.target;
    }
    // Compares the entire tree, including the prefix, the home folder and the temporary folder.
    EXPECT_EQ(before, qvtest::snapshot(root));
}
