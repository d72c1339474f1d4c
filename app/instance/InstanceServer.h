// The listening side of the one instance: a QLocalServer on InstanceMessage::kSocketName in
// the runtime folder, owned by the holder of the instance lock. It reads one
// InstanceMessage per connection and hands it on through `received` before it
// answers, so a sender that got kAccepted knows its URLs were taken.
//
// A connection is served only when the kernel says (SO_PEERCRED) its process runs
// as this user; any other is closed unread. A message longer than its cap, or one
// that breaks the wire format, is answered kRefused; a peer that has not sent a
// whole message within kReceiveTimeoutMilliseconds is dropped. Main thread.
#ifndef QUORVANE_INSTANCE_SERVER_H
#define QUORVANE_INSTANCE_SERVER_H

#include <QByteArray>
#include <QList>
#include <QObject>

#include <filesystem>
#include <memory>
#include <string>

#include "InstanceLock.h"

class QLocalServer;
class QLocalSocket;

namespace quorvane {

class InstanceServer : public QObject {
    Q_OBJECT
  public:
    // How long a connected peer may take to send its whole message.
    static constexpr int kReceiveTimeoutMilliseconds = 10000;

    // Listens in `folder` under `lock` (whose holder no other process can be, so
    // a socket file left there is stale and is removed first). None when the
    // socket cannot be set up, with the reason in *error.
    static std::unique_ptr<InstanceServer> listen(const std::filesystem::path& folder, InstanceLock lock,
                                                  std::string* error = nullptr);
    // Stops listening and removes the socket file, then releases the lock.
    ~InstanceServer() override;

    const std::filesystem::path& socketPath() const { return socketPath_; }

  signals:
    // A message from a process of this user, in the order the messages arrived.
    void received(const QList<QByteArray>& urls, const QByteArray& activationToken);

  private:
    InstanceServer(std::filesystem::path socketPath, InstanceLock lock);
    void accept();
    void serve(QLocalSocket* socket);

    std::filesystem::path socketPath_;
    InstanceLock lock_;
    QLocalServer* server_;
};

}  // namespace quorvane

#endif
