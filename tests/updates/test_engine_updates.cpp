// The engine service: its set-up from a temporary bundle (strategy, store, the
// shipped package), the current engine before a batch, the background repair and
// installation, and the published state with the engine button's titles.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineError.h"
#include "EngineJob.h"
#include "EngineUpdates.h"
#include "engine_packages.h"
#include "signing_tool.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// The function-local statics are built on the first call and live until the program ends.
// QCoreApplication keeps references to argc and argv, so neither may be an ordinary local.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "updates_test_engine_updates";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `start` calls the finish action it is given.
void runUntilFinished(const std::function<void(std::function<void()>)>& start) {
    // Qt's event loop and timers need an application object, so it is created before either is
    // used.
    application();
    QEventLoop loop;
    bool finished = false;
    // The action may be called before start returns. Quitting a loop that is not running has no
    // effect, so the flag records the call and the loop is then not entered at all.
    start([&] {
        finished = true;
        loop.quit();
    });
    // After 120000 ms, two minutes, the timer ends the loop with the flag still false, and the
    // assertion below fails. That assertion returns only from this helper; the calling test
    // carries on with its next statement.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // never hang the suite
    if (!finished) loop.exec();
    ASSERT_TRUE(finished);
}

std::string textOf(const fs::path& path) {
    const auto bytes = qvtest::read_file(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// Compares raw bytes, including any padding, so a field added to the struct is covered without a
// change here.
bool sameParameters(const QVStrategy& a, const QVStrategy& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QVStrategy defaults() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and its
// own pair of keys. The order of the members matters: the paths are initialised from temp, and
// engineFolder from root, so those must be declared first.
class EngineUpdatesTest : public ::testing::Test {
  protected:
    qvtest::TempDir temp;
    qvtest::SigningKey engineKey;
    qvtest::SigningKey strategyKey;
    fs::path bundleDir = fs::path(temp.path()) / "bundle";
    fs::path root = fs::path(temp.path()) / "data";
    fs::path engineFolder = root / "Engine";

    void SetUp() override { fs::create_directories(bundleDir); }
    void TearDown() override {
        // Failure marks are set through static calls that take an executable's path, so they are
        // not part of the fixture's own state. Revisions 1 to 9 cover the 1 to 7 used here; a test
        // that marks a higher one needs a wider range.
        for (std::uint32_t r = 1; r <= 9; ++r)
            EngineJob::clearFailure((engineFolder / std::to_string(r) / "TorvikEngine").string());
    }

    QJsonObject values(QJsonValue shippedRevision = QJsonValue()) const {
        QJsonObject v{{"CFBundleIdentifier", "test.quorvane.engine"},
                      {"TorvikEngineKey", QString::fromStdString(engineKey.publicHex())},
                      {"TorvikStrategyKey", QString::fromStdString(strategyKey.publicHex())}};
        if (!shippedRevision.isUndefined()) v.insert("TorvikBundledEngineRevision", shippedRevision);
        return v;
    }
    BundleConfig bundle(QJsonValue shippedRevision = QJsonValue()) const {
        return BundleConfig(values(shippedRevision), bundleDir);
    }
    // Replaces a package shipped earlier under the same name. Call it before creating the service,
    // because the shipped package is installed during construction.
    void ship(const std::vector<std::uint8_t>& package) const {
        qvtest::write_file((bundleDir / "BundledEngine.bin").string(), package);
    }
    EngineUpdatesOptions options() const {
        EngineUpdatesOptions o;
        o.root = root;
        return o;
    }
};

TEST_F(EngineUpdatesTest, ShippedPackageIsInstalledAtCreation) {
    // The number inside the package and the one in the bundle's values must agree; a 4 offered as
    // 5 is among the cases that install nothing.
    ship(qvtest::testEnginePackage(engineKey, 5));
    EngineUpdates updates(bundle(5), root);

    EXPECT_EQ(5u, updates.current().version);
    EXPECT_EQ(engineFolder / "5" / "TorvikEngine", updates.current().executable);
    // The last part of the label is one less than the revision: 5 gives V1.0.4, and elsewhere 2
    // gives V1.0.1 and 1 gives V1.0.0.
    EXPECT_EQ(QString("V1.0.4"), updates.currentLabel());
    // The whole text is compared, so key order, spacing and the final newline are part of the
    // expected format.
    EXPECT_EQ("{\"latest\":5,\"previous\":0}\n", textOf(engineFolder / "state.json"));
    EXPECT_FALSE(updates.busy());
    EXPECT_FALSE(updates.installingEngine());
    EXPECT_FALSE(updates.available());
    EXPECT_FALSE(updates.manual());
    EXPECT_FALSE(updates.notice().has_value());

    // The next launch finds the revision installed and writes nothing.
    struct stat before, after;
    // The inode number identifies the file itself. Had the second launch put a new file in its
    // place, the number taken afterwards would differ.
    ASSERT_EQ(0, stat((engineFolder / "state.json").c_str(), &before));
    EngineUpdates again(bundle(5), root);
    EXPECT_EQ(5u, again.current().version);
    ASSERT_EQ(0, stat((engineFolder / "state.json").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A newer shipped revision is installed over it and records it as previous.
    ship(qvtest::testEnginePackage(engineKey, 6));
    EngineUpdates newer(bundle(6), root);
    // The earlier services still exist, but each holds the engine it chose for itself; only the
    // one created after the new package was shipped is expected to report 6.
    EXPECT_EQ(6u, newer.current().version);
    EXPECT_EQ("{\"latest\":6,\"previous\":5}\n", textOf(engineFolder / "state.json"));
}

TEST_F(EngineUpdatesTest, DataFolderDefaultsToTheBundleIdentifierUnderXdgDataHome) {
    ship(qvtest::testEnginePackage(engineKey, 2));
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. The pointer is
    // still tested later, since only it tells an unset variable from an empty one.
    const std::string previous = saved ? saved : "";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    {
        // No root is passed here, unlike in the other tests, so the service has to work out the
        // folder from the environment. The inner scope destroys it before the variable is
        // restored.
        EngineUpdates updates(bundle(2));
        EXPECT_EQ(root / "test.quorvane.engine" / "Engine", updates.store().directory());
        EXPECT_EQ(2u, updates.current().version);
    }
    if (saved) {
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    EXPECT_TRUE(fs::exists(root / "test.quorvane.engine" / "Engine" / "2" / "TorvikEngine"));
}

// Shipped revisions that are no whole number from 0 to 4,294,967,295 install
// nothing, nor does a package the store refuses; creation still succeeds.
TEST_F(EngineUpdatesTest, ShippedPackagesThatInstallNothing) {
    // Its packages are well formed, but the bundle's values carry only the public half of
    // engineKey, so the signature cannot be verified.
    qvtest::SigningKey stranger;
    auto tampered = qvtest::testEnginePackage(engineKey, 5);
    // Flips the lowest bit of the middle byte. The length stays the same, so only the content can
    // give the change away.
    tampered[tampered.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        QJsonValue revision;
        std::vector<std::uint8_t> package;
    };
    const auto good = qvtest::testEnginePackage(engineKey, 5);
    // The first six cases share one good package, so the revision alone must stop the
    // installation. The last five all ask for revision 5, so there the package is the cause.
    // 4294967296 is one above the largest 32-bit value.
    const std::vector<Case> cases = {
        {"revision as text", QJsonValue("5"), good},
        {"negative revision", QJsonValue(-5), good},
        {"revision above UInt32", QJsonValue(4294967296.0), good},
        {"fractional revision", QJsonValue(5.5), good},
        {"no revision", QJsonValue(), good},
        {"revision 0", QJsonValue(0), good},
        {"signed by another key", QJsonValue(5), qvtest::testEnginePackage(stranger, 5)},
        {"tampered package", QJsonValue(5), tampered},
        {"package of another revision", QJsonValue(5), qvtest::testEnginePackage(engineKey, 4)},
        {"self-test fails", QJsonValue(5), qvtest::testEnginePackage(engineKey, 5, "selftest fail\n")},
        {"no package", QJsonValue(5), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case shipped, so that the case with an empty package really
        // finds no file. Removing a file that does not exist is not an error, which the first pass
        // relies on.
        fs::remove(bundleDir / "BundledEngine.bin");
        if (!c.package.empty()) ship(c.package);
        // All cases share one data folder. This works only because none of them may install
        // anything; a revision left by one case would become the current engine of the next.
        EngineUpdates updates(bundle(c.revision), root);
        // The legacy engine of an empty store, here with the built-in parameters
        // (there is no strategy file).
        EXPECT_EQ(0u, updates.current().version);
        // Revision 0 stands for the legacy engine, which has parameters but no executable.
        EXPECT_FALSE(updates.current().executable.has_value());
        EXPECT_TRUE(sameParameters(defaults(), updates.current().parameters));
        EXPECT_EQ(QString("V1.0.0（内置）"), updates.currentLabel());
        EXPECT_FALSE(fs::exists(engineFolder / "state.json"));
        EXPECT_FALSE(fs::exists(engineFolder / "5"));
    }
}

TEST_F(EngineUpdatesTest, ShippedRevisionNotAboveTheInstalledOneIsIgnored) {
    {
        // Revision 7 is installed directly through the store, so the second service finds it
        // already there when it compares it with the shipped 5.
        EngineUpdates first(bundle(), root);
        first.store().install(qvtest::testEnginePackage(engineKey, 7), 7);
    }
    ship(qvtest::testEnginePackage(engineKey, 5));
    EngineUpdates updates(bundle(5), root);
    EXPECT_EQ(7u, updates.current().version);
    // The missing folder shows that 5 was never unpacked, not merely that 7 was preferred to it.
    EXPECT_FALSE(fs::exists(engineFolder / "5"));
}

TEST_F(EngineUpdatesTest, StrategyFileBecomesTheLegacyParametersOnlyWithItsKey) {
    qvtest::StrategySpec desc;
    // One weight is changed so that parameters read from the file can be told from the defaults.
    desc.strategy.portrait_weights[0] = 11;
    fs::create_directories(root / "Strategy");
    qvtest::write_file((root / "Strategy" / "active.bin").string(),
                       qvtest::makeStrategyFile(strategyKey, desc));

    EngineUpdates verified(bundle(), root);
    EXPECT_TRUE(sameParameters(desc.strategy, verified.store().legacy()));
    EXPECT_TRUE(sameParameters(desc.strategy, verified.current().parameters));  // the legacy engine

    // values() returns a new object, so removing the key affects this one service. The strategy
    // file is still the valid one from above.
    QJsonObject noKey = values();
    noKey.remove("TorvikStrategyKey");
    EngineUpdates unkeyed(BundleConfig(noKey, bundleDir), root);
    EXPECT_TRUE(sameParameters(defaults(), unkeyed.store().legacy()));

    qvtest::SigningKey stranger;
    // The parameters are the same and only the signing key differs, so falling back to the
    // defaults must come from the signature.
    qvtest::write_file((root / "Strategy" / "active.bin").string(), qvtest::makeStrategyFile(stranger, desc));
    EngineUpdates refused(bundle(), root);
    EXPECT_TRUE(sameParameters(defaults(), refused.store().legacy()));
}

TEST_F(EngineUpdatesTest, ButtonTitlesFollowThePublishedState) {
    EngineUpdates updates(bundle(), root);
    int titleSignals = 0;
    QObject::connect(&updates, &EngineUpdates::buttonTitleChanged, [&] { ++titleSignals; });

    EXPECT_EQ(QString("压缩引擎"), updates.buttonTitle());
    updates.setAvailable(true);
    EXPECT_EQ(QString("更新压缩引擎"), updates.buttonTitle());
    // A background check keeps the title.
    updates.setBusy(true);
    // Busy alone is a background check. It counts as manual only when the manual flag is set as
    // well, as it is further down.
    EXPECT_FALSE(updates.isCheckingManually());
    EXPECT_EQ(QString("更新压缩引擎"), updates.buttonTitle());
    updates.setAvailable(false);
    EXPECT_EQ(QString("压缩引擎"), updates.buttonTitle());
    // Taken over by the user: looking up, then installing.
    updates.setManual(true);
    EXPECT_TRUE(updates.isCheckingManually());
    EXPECT_EQ(QString("正在检查…"), updates.buttonTitle());
    // Busy and manual are still set here, so the installing title takes precedence over the
    // checking one.
    updates.setInstallingEngine(true);
    EXPECT_EQ(QString("正在更新…"), updates.buttonTitle());
    updates.setBusy(false);
    updates.setManual(false);
    updates.setInstallingEngine(false);
    EXPECT_EQ(QString("压缩引擎"), updates.buttonTitle());
    // There is one signal for each of the eight setter calls that changed a value, even where the
    // title stayed the same, as with setBusy(true).
    EXPECT_EQ(8, titleSignals);
    updates.setBusy(false);  // no change, no signal
    EXPECT_EQ(8, titleSignals);

    updates.setNotice(UpdateNotice("标题", "内容"));
    // Taking a notice also clears it, so a second take returns nothing and a notice is handed out
    // once.
    const auto taken = updates.takeNotice();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(QString("标题"), taken->title);
    EXPECT_FALSE(updates.notice().has_value());
    EXPECT_FALSE(updates.takeNotice().has_value());
}

TEST_F(EngineUpdatesTest, ReloadBeforeABatchFallsBackFromAFailedLatest) {
    EngineUpdates updates(bundle(), root);
    updates.store().install(qvtest::testEnginePackage(engineKey, 1), 1);
    updates.store().install(qvtest::testEnginePackage(engineKey, 2), 2);
    EXPECT_EQ(0u, updates.current().version);  // not re-read until asked

    int currentSignals = 0;
    QObject::connect(&updates, &EngineUpdates::currentChanged, [&] { ++currentSignals; });
    EXPECT_EQ(2u, updates.reloadCurrent().version);
    EXPECT_EQ(QString("V1.0.1"), updates.currentLabel());

    // The mark belongs to the executable's path, so this must be the path the store uses for
    // revision 2. The files stay in place; only the choice changes.
    EngineJob::markFailed((engineFolder / "2" / "TorvikEngine").string());
    EXPECT_EQ(1u, updates.reloadCurrent().version);
    EXPECT_EQ(1u, updates.current().version);
    EXPECT_EQ(QString("V1.0.0"), updates.currentLabel());
    // One signal for the change from 0 to 2 and one for the change from 2 to 1. The choice made
    // during construction came before the connection and is not counted.
    EXPECT_EQ(2, currentSignals);
}

TEST_F(EngineUpdatesTest, BackgroundReloadRepairsADeletedExecutable) {
    ship(qvtest::testEnginePackage(engineKey, 3));
    EngineUpdates updates(bundle(3), root);
    ASSERT_EQ(3u, updates.current().version);
    const fs::path executable = engineFolder / "3" / "TorvikEngine";
    fs::remove(executable);
    // The plain reload repairs nothing. With the only installed revision unusable, it falls back
    // to the legacy engine, revision 0.
    EXPECT_EQ(0u, updates.reloadCurrent().version);

    // The repaired engine must already be published when the finish action runs, because current()
    // is read straight after the loop ends.
    runUntilFinished([&](std::function<void()> finish) { updates.reloadCurrentInBackground(finish); });
    EXPECT_EQ(3u, updates.current().version);
    EXPECT_TRUE(fs::exists(executable));

    // Nothing to repair: the store's choice.
    runUntilFinished([&](std::function<void()> finish) { updates.reloadCurrentInBackground(finish); });
    EXPECT_EQ(3u, updates.current().version);
}

TEST_F(EngineUpdatesTest, BackgroundInstallHandsBackTheEngineOrTheFailure) {
    EngineUpdates updates(bundle(), root);
    EngineUpdates::InstallOutcome outcome;
    runUntilFinished([&](std::function<void()> finish) {
        // The callback runs after the enclosing lambda may have returned, so finish is captured by
        // value. The outcome lives in the test body and can be captured by reference.
        updates.installInBackground(qvtest::testEnginePackage(engineKey, 4), 4,
                                    [&, finish](EngineUpdates::InstallOutcome o) {
                                        outcome = o;
                                        finish();
                                    });
    });
    ASSERT_TRUE(outcome.engine.has_value());
    EXPECT_EQ(4u, outcome.engine->version);
    EXPECT_EQ(0u, updates.current().version);  // publishing is the caller's
    EXPECT_EQ(4u, updates.store().installedRevision());

    runUntilFinished([&](std::function<void()> finish) {
        // Revision 3 is below the installed 4, so the store refuses it as stale even though its
        // signature is valid.
        updates.installInBackground(qvtest::testEnginePackage(engineKey, 3), 3,
                                    [&, finish](EngineUpdates::InstallOutcome o) {
                                        outcome = o;
                                        finish();
                                    });
    });
    EXPECT_FALSE(outcome.engine.has_value());
    ASSERT_TRUE(outcome.error);
    try {
        // The failure arrives as an exception pointer, so it is rethrown to read its kind. An
        // exception of another type would pass this handler and fail the test.
        std::rethrow_exception(outcome.error);
    } catch (const EngineError& e) {
        EXPECT_EQ(EngineError::Kind::stale, e.kind());
    }
}

}  // namespace

// A FIFO planted as the strategy file is passed over without opening it: the
// service is created at once and the strategy counts as absent. (A writer waits
// at the FIFO with a valid strategy, so a reader that opened it would neither
// block nor miss it: it would take that strategy.)
TEST_F(EngineUpdatesTest, AFifoAsTheStrategyFileIsNotRead) {
    ::signal(SIGPIPE, SIG_IGN);
    qvtest::StrategySpec desc;
    desc.strategy.portrait_weights[0] = 11;
    const std::vector<std::uint8_t> strategy = qvtest::makeStrategyFile(strategyKey, desc);
    fs::create_directories(root / "Strategy");
    const fs::path fifo = root / "Strategy" / "active.bin";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
        if (fd < 0) return;
        // With SIGPIPE ignored, a reader that closes early makes this write fail instead of ending
        // the process. The strategy has to fit in the pipe's buffer, because the reader opened at
        // the end of the test takes nothing out.
        if (write(fd, strategy.data(), strategy.size()) < 0) {
        }
        close(fd);
    });
    {
        EngineUpdates updates(bundle(), root);
        EXPECT_TRUE(sameParameters(defaults(), updates.store().legacy()));
    }
    // Lets the writer go when nobody else opened the FIFO.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Joined before the reader is closed: a writer that has not yet reached its open still finds a
    // reader and does not wait forever.
    writer.join();
    if (reader >= 0) close(reader);
}

// A shipped package that others could have changed is not installed.
TEST_F(EngineUpdatesTest, AShippedPackageOthersCouldChangeIsNotInstalled) {
    ship(qvtest::testEnginePackage(engineKey, 5));
    // The package is otherwise the same as the one that installs in the first test, so the file
    // mode is the only reason to refuse it. chmod is not subject to the umask, so the mode is
    // exactly 0666.
    ASSERT_EQ(0, chmod((bundleDir / "BundledEngine.bin").c_str(), 0666));
    testing::internal::CaptureStderr();
    {
        EngineUpdates updates(bundle(5), root);
        // The refusal does not stop the service from being created; it starts with the legacy
        // engine and reports the reason on standard error.
        EXPECT_EQ(0u, updates.current().version);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              said.find((bundleDir / "BundledEngine.bin").string() + ": it is writable by group or others"))
        << said;
    EXPECT_FALSE(fs::exists(engineFolder / "5"));
}
