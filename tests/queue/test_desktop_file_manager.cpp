// The desktop file manager: ShowItems over a private message bus with a stand-in
// file manager on it, and the folder opened instead when nobody answers.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include "DesktopFileManager.h"
#include "queue_fakes.h"

using namespace quorvane;

namespace {

// A message bus of the test's own, started and stopped by the test.
class PrivateBus {
  public:
    // On failure the address stays empty instead of an error being raised; the test that needs the
    // bus looks at that and skips itself.
    PrivateBus() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return;
        // Without forking, the daemon remains the child that QProcess started, so the destructor
        // can stop it. It prints its address on standard output, which is where the constructor
        // reads it.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!daemon_.waitForStarted(10000)) return;
        // Output may arrive in pieces, so this waits for a complete line. The loop also ends when
        // a wait fails or times out, and readLine then returns whatever is there, possibly
        // nothing.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        if (daemon_.state() != QProcess::NotRunning) {
            // Waiting after the kill lets the process end before its QProcess is destroyed.
            daemon_.kill();
            daemon_.waitForFinished(10000);
        }
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// The file manager's object: records each call and answers it.
class StandInFileManager : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt that the call was handled. The empty reply matters as well: it is
    // the answer by which the caller learns that its request was served.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        connection.send(message.createReply());
        return true;
    }
    std::vector<QDBusMessage> calls;
};

// What the launcher was asked to start; nothing is really run.
struct Launch {
    QString program;
    QStringList arguments;
};

class DesktopFileManagerTest : public ::testing::Test {
  protected:
    // The launcher holds a pointer to the fixture, so a manager using it must not outlive the
    // test.
    DesktopFileManager::Launcher recorder() {
        return [this](const QString& program, const QStringList& arguments) {
            launches.push_back({program, arguments});
            return true;
        };
    }
    std::vector<Launch> launches;
};

TEST_F(DesktopFileManagerTest, FoldersOpenWithTheirFileURL) {
    // No socket exists at this address, which shows that opening a folder does not depend on a
    // bus.
    DesktopFileManager manager(QString("unix:path=/nonexistent/bus"), recorder());
    manager.openFolder("/tmp/输出 #1/a b");
    ASSERT_EQ(1u, launches.size());
    EXPECT_EQ(QString("xdg-open"), launches[0].program);
    // One argument, the URL with its characters escaped: no path is read as an option.
    EXPECT_EQ(QStringList{"file:///tmp/%E8%BE%93%E5%87%BA%20%231/a%20b"}, launches[0].arguments);
}

TEST_F(DesktopFileManagerTest, ShowItemsGoesToTheFileManagerOnTheBus) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    qvtest::application();
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "stand-in-file-manager");
    ASSERT_TRUE(service.isConnected());
    StandInFileManager object;
    // The object is registered before the service name is claimed, so whoever finds the name also
    // finds something that answers.
    ASSERT_TRUE(service.registerVirtualObject(DesktopFileManager::kObjectPath, &object));
    ASSERT_TRUE(service.registerService(DesktopFileManager::kService));

    {
        DesktopFileManager manager(bus.address(), recorder());
        manager.showFiles({"/data/压缩结果/a.png", "/data/b c.webp"});
        ASSERT_TRUE(qvtest::runUntil([&] { return !object.calls.empty(); }));
        const QDBusMessage& call = object.calls[0];
        EXPECT_EQ(DesktopFileManager::kInterface, call.interface());
        EXPECT_EQ(QString("ShowItems"), call.member());
        ASSERT_EQ(2, call.arguments().size());
        EXPECT_EQ((QStringList{"file:///data/%E5%8E%8B%E7%BC%A9%E7%BB%93%E6%9E%9C/a.png",
                               "file:///data/b%20c.webp"}),
                  call.arguments()[0].toStringList());
        EXPECT_EQ(QString(), call.arguments()[1].toString());
        // Lets the reply and anything it triggers be handled first; a fallback launch made late
        // would otherwise escape the check below.
        qvtest::drainEvents();
        EXPECT_TRUE(launches.empty());
    }

    // Nobody serves the interface any more: the first file's folder is opened.
    service.unregisterService(DesktopFileManager::kService);
    service.unregisterObject(DesktopFileManager::kObjectPath);
    {
        DesktopFileManager manager(bus.address(), recorder());
        manager.showFiles({"/data/x/a.png", "/data/y/b.png"});
        // Here the fallback follows only after the bus has reported that nobody answered, so the
        // launch has to be awaited.
        ASSERT_TRUE(qvtest::runUntil([&] { return !launches.empty(); }));
        EXPECT_EQ(QString("xdg-open"), launches[0].program);
        EXPECT_EQ(QStringList{"file:///data/x"}, launches[0].arguments);
    }
    // Qt keeps a named connection in a table of the process until it is removed by that name.
    QDBusConnection::disconnectFromBus("stand-in-file-manager");
}

TEST_F(DesktopFileManagerTest, WithoutABusTheFolderIsOpened) {
    qvtest::application();
    DesktopFileManager manager(QString("unix:path=/nonexistent/bus"), recorder());
    manager.showFiles({"/data/only/a.png"});
    // No events are run before this check: with no bus to ask, the folder must be opened before
    // showFiles returns.
    ASSERT_EQ(1u, launches.size());
    EXPECT_EQ(QStringList{"file:///data/only"}, launches[0].arguments);
}

}  // namespace
