/*
 * Delivers messages one at a time over a local stream socket, blocking the calling thread. For
 * each message, send encodes it, connects, checks which user listens, writes the bytes and waits
 * for a single answer byte. If nobody listens, the instance lock decides between giving up and
 * trying again, since an instance takes the lock before it is ready to listen. The first failure
 * or refusal ends the whole call, and messages already accepted stay accepted.
 */
#include "InstanceClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "InstanceLock.h"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one socket and closes it on every way out of a scope, including the continue and return
// statements in send. Copying is disabled because two owners would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Nobody is kept apart from Failed because only Nobody is worth another try.
enum class Connect { Connected, Nobody, Failed };

Connect connectTo(const std::filesystem::path& socketPath, int fd, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // The terminating NUL must fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof address.sun_path) {
        if (error) *error = path + ": path too long for a socket";
        return Connect::Failed;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return Connect::Connected;
        if (errno == EINTR) continue;
        // ENOENT means there is no socket file; ECONNREFUSED means the file exists but no process
        // listens on it, as after an instance that ended without removing it.
        if (errno == ENOENT || errno == ECONNREFUSED) return Connect::Nobody;
        if (error) *error = path + ": " + std::strerror(errno);
        return Connect::Failed;
    }
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end this process.
        const ssize_t n =
            ::send(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

// The one answer byte; none on time-out, end of stream or error.
std::optional<char> readAnswer(int fd, int timeoutMilliseconds) {
    // A fixed end point on the steady clock: the time left is worked out anew after each
    // interruption, so repeated signals cannot stretch the wait and changes of the system time do
    // not matter.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the peer closed the connection without answering.
        if (n != 1) return std::nullopt;
        return byte;
    }
}

bool listenerIsThisUser(int fd) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    // For a connected local socket the kernel itself supplies the peer's user id, so the listener
    // cannot claim another one.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
}

}  // namespace

InstanceClient::Outcome InstanceClient::send(const std::filesystem::path& folder,
                                             const QList<InstanceMessage>& messages, std::string* error) {
    const auto socketPath = folder / InstanceMessage::kSocketName;
    // With an empty list nothing is connected and the result is Delivered, whether or not an
    // instance runs.
    for (const InstanceMessage& message : messages) {
        const auto bytes = message.encode();
        if (!bytes) {
            if (error) *error = "message past its size limits";
            return Outcome::Failed;
        }
        // Each message gets its own startup period, counted from here.
        const auto startupDeadline = Clock::now() + std::chrono::milliseconds(kStartupWaitMilliseconds);
        for (;;) {
            // Made anew for each attempt; the previous socket was closed when its pass through the
            // loop ended.
            Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (fd.get() < 0) {
                if (error) *error = std::string("socket: ") + std::strerror(errno);
                return Outcome::Failed;
            }
            const Connect connected = connectTo(socketPath, fd.get(), error);
            if (connected == Connect::Failed) return Outcome::Failed;
            if (connected == Connect::Nobody) {
                // Asked only after connecting has failed: a free lock means no instance is
                // starting either, so waiting would be pointless.
                if (!InstanceLock::isHeld(folder)) return Outcome::NoInstance;
                if (Clock::now() >= startupDeadline) {
                    if (error) *error = socketPath.string() + ": the running instance does not listen";
                    return Outcome::Failed;
                }
                // With 50 ms between attempts, the 30 seconds allow at most about 600 of them.
                std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMilliseconds));
                continue;
            }
            // Checked before anything is written, so a process of another user never receives the
            // message.
            if (!listenerIsThisUser(fd.get())) {
                if (error) *error = socketPath.string() + ": the listener runs as another user";
                return Outcome::Failed;
            }
            if (!writeAll(fd.get(), *bytes)) {
                if (error) *error = socketPath.string() + ": " + std::strerror(errno);
                return Outcome::Failed;
            }
            const auto reply = readAnswer(fd.get(), kAnswerTimeoutMilliseconds);
            if (!reply) {
                if (error) *error = socketPath.string() + ": no answer from the running instance";
                return Outcome::Failed;
            }
            if (*reply != InstanceMessage::kAccepted) {
                if (error) *error = "the running instance refused the message";
                return Outcome::Refused;
            }
            // Leaves the retry loop and goes on to the next message.
            break;
        }
    }
    return Outcome::Delivered;
}

}  // namespace quorvane
