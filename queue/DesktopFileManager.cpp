/*
 * Opens folders and shows files selected by asking the desktop's file manager over D-Bus, with a
 * launched opener program as the fallback. showFiles sends its request without waiting; if the bus
 * is not connected it opens the first file's folder at once, and if the reply is an error it does
 * so when that reply arrives. Both routes start the opener through the launcher given at
 * construction.
 */
#include "DesktopFileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUuid>

namespace quorvane {

namespace {

// How long the file manager may take to answer before its folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

QString fileURI(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool startDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

}  // namespace

DesktopFileManager::DesktopFileManager(std::optional<QString> busAddress, Launcher launcher)
    : busAddress_(std::move(busAddress)),
      launcher_(launcher ? std::move(launcher) : Launcher(startDetached)) {
    // Qt looks up connections by name, so a random one keeps two managers from sharing, and
    // closing, the same connection. The session bus is shared by the program; the name stays empty
    // for it and the destructor leaves it connected.
    if (busAddress_)
        connectionName_ = QStringLiteral("quorvane-file-manager-") + QUuid::createUuid().toString();
}

DesktopFileManager::~DesktopFileManager() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

DesktopFileManager& DesktopFileManager::standard() {
    static DesktopFileManager manager;
    return manager;
}

void DesktopFileManager::openFolder(const QString& path) {
    if (path.isEmpty()) return;
    launcher_(kOpener, {fileURI(path)});
}

void DesktopFileManager::showFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const QString fallbackFolder = QFileInfo(paths.front()).absolutePath();
    QDBusConnection bus = busAddress_ ? QDBusConnection::connectToBus(*busAddress_, connectionName_)
                                      : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(fallbackFolder);
        return;
    }
    QStringList uris;
    for (const QString& p : paths) uris.append(fileURI(p));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QStringLiteral("ShowItems"));
    // ShowItems takes two arguments, the URIs and a startup id; the id is passed empty.
    call << uris << QString();
    // A call still unanswered when the program ends goes with the application.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), QCoreApplication::instance());
    // The reply may come after this manager is gone, so the lambda holds copies of the launcher
    // and folder and does not capture this.
    Launcher launcher = launcher_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [launcher, fallbackFolder](QDBusPendingCallWatcher* finished) {
                         // No file manager on the bus (or it failed): open the folder.
                         if (finished->isError()) launcher(kOpener, {fileURI(fallbackFolder)});
                         // Deletion is deferred because the watcher is still emitting the signal
                         // that called this lambda.
                         finished->deleteLater();
                     });
}

}  // namespace quorvane
