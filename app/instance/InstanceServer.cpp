/*
 * Takes connections on the instance socket and turns each accepted one into at most one received
 * signal. Control goes from listen to accept for each new connection, then to serve, which gathers
 * bytes until the announced length is there, decodes them, emits and replies. Sockets delete
 * themselves once disconnected, and the timer and the read state go with them.
 */
#include "InstanceServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "InstanceMessage.h"

namespace quorvane {

namespace {

// The user the peer's process ran as when it connected; -1 when unknown.
long long peerUser(QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
    return static_cast<long long>(credentials.uid);
}

void answer(QLocalSocket* socket, char reply) {
    // The reply is queued first; disconnectFromServer lets pending bytes go out before it closes,
    // where abort would drop them.
    socket->write(&reply, 1);
    socket->disconnectFromServer();
}

}  // namespace

std::unique_ptr<InstanceServer> InstanceServer::listen(const std::filesystem::path& folder, InstanceLock lock,
                                                       std::string* error) {
    const auto path = folder / InstanceMessage::kSocketName;
    // The lock moves into the server before the old socket file is removed, so it is held
    // throughout. On failure, destroying the server releases it.
    std::unique_ptr<InstanceServer> server(new InstanceServer(path, std::move(lock)));
    QLocalServer::removeServer(QString::fromStdString(path.string()));
    // Has to be set before listen, since the access rights are applied when the socket is created.
    server->server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->server_->listen(QString::fromStdString(path.string()))) {
        if (error) *error = path.string() + ": " + server->server_->errorString().toStdString();
        return nullptr;
    }
    return server;
}

InstanceServer::InstanceServer(std::filesystem::path socketPath, InstanceLock lock)
    : socketPath_(std::move(socketPath)), lock_(std::move(lock)), server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
    // QLocalServer::close removes the socket file it made; the lock goes after it,
    // so a process that takes the lock next never finds our socket in use.
    server_->close();
}

void InstanceServer::accept() {
    // Loops until no connection is pending, so several that arrived together are all handled.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // An unknown peer gives -1, which no user id equals once widened to long long, so it is
        // turned away too.
        if (peerUser(socket) != static_cast<long long>(geteuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void InstanceServer::serve(QLocalSocket* socket) {
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Started once and not restarted by incoming data, so it limits the whole message, not the gap
    // between two pieces.
    timer->start(kReceiveTimeoutMilliseconds);
    // The buffer and the flag are shared because the lambda is copied into the connection and also
    // called directly below; both copies must see the same state.
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    auto read = [this, socket, timer, buffer, done] {
        if (*done) return;
        buffer->append(socket->readAll());
        if (static_cast<std::size_t>(buffer->size()) < InstanceMessage::kPrefixBytes) return;
        const std::size_t length = InstanceMessage::announcedLength(buffer->constData());
        // Bytes beyond the announced length are refused, not kept for a second message. The cap is
        // tested first, so a huge announcement is turned down as soon as its prefix is in.
        if (length > InstanceMessage::kMaximumBodyBytes ||
            static_cast<std::size_t>(buffer->size()) > InstanceMessage::kPrefixBytes + length) {
            *done = true;
            timer->stop();
            answer(socket, InstanceMessage::kRefused);
            return;
        }
        if (static_cast<std::size_t>(buffer->size()) < InstanceMessage::kPrefixBytes + length) return;
        *done = true;
        timer->stop();
        const auto message = InstanceMessage::decode(buffer->mid(InstanceMessage::kPrefixBytes));
        buffer->clear();
        if (!message) {
            answer(socket, InstanceMessage::kRefused);
            return;
        }
        // The flag is already set here, so if a slot runs an event loop and more data arrives,
        // read returns at once.
        emit received(message->urls, message->activationToken);
        answer(socket, InstanceMessage::kAccepted);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // Data may have arrived before readyRead was connected, and no further signal need follow for
    // it.
    if (socket->bytesAvailable() > 0) read();
}

}  // namespace quorvane
