// The one instance of a session: the message format and its caps, the runtime
// folder's safety rules, the lock, and the server with the client over a real
// socket (answers, refusals, a peer of another user).
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "InstanceClient.h"
#include "InstanceLock.h"
#include "InstanceMessage.h"
#include "InstanceServer.h"
#include "RuntimeFolder.h"
#include "instance_fixture.h"

using namespace quorvane;

namespace {

// encode() returns the length prefix and the body together, while decode() takes the body alone;
// this cuts off the prefix between the two.
QByteArray body(const QByteArray& framed) {
    return framed.mid(InstanceMessage::kPrefixBytes);
}

// Writes the number with its highest byte first, as the format has it: 258 becomes 00 00 01 02.
// The explicit length of 4 keeps the zero bytes, at which a plain C string would end.
QByteArray be32(std::uint32_t n) {
    const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(b, 4);
}

// What one received signal carried, so the number of entries is the number of messages and not of
// URLs.
struct Received {
    QList<QByteArray> urls;
    QByteArray token;
};

}  // namespace

TEST(InstanceMessage, RoundTripsAndAnnouncesItsLength) {
    InstanceMessage message{"token-1", {"file:///a.png", "torvik-finder://enqueue/b%20c.png"}};
    const auto framed = message.encode();
    ASSERT_TRUE(framed);
    // The announced length counts the body only, without the 4 bytes that hold the length itself.
    EXPECT_EQ(static_cast<std::uint32_t>(framed->size() - 4),
              InstanceMessage::announcedLength(framed->constData()));
    const auto back = InstanceMessage::decode(body(*framed));
    ASSERT_TRUE(back);
    EXPECT_EQ(message.activationToken, back->activationToken);
    EXPECT_EQ(message.urls, back->urls);

    // A message with neither token nor URLs is valid and must not be taken for a malformed one.
    const auto empty = InstanceMessage{}.encode();
    ASSERT_TRUE(empty);
    const auto none = InstanceMessage::decode(body(*empty));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->urls.isEmpty());
}

TEST(InstanceMessage, RefusesWhatBreaksTheFormat) {
    const QByteArray magic("QVI1");
    // The body is the magic, the token's length and bytes, the number of URLs, then each URL's
    // length and bytes. This one has 4 + 4 + 4 + 4 + 3 = 19 bytes. It must decode, or the refusals
    // below would prove nothing, since the cases are built from the same pieces.
    const QByteArray oneURL = magic + be32(0) + be32(1) + be32(3) + "abc";
    ASSERT_TRUE(InstanceMessage::decode(oneURL));
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"empty", QByteArray()},
        {"wrong magic", QByteArray("QVI2") + be32(0) + be32(0)},
        {"token past its cap", magic + be32(InstanceMessage::kMaximumTokenBytes + 1)},
        {"token longer than the body", magic + be32(10) + "abc"},
        {"count past its cap", magic + be32(0) + be32(InstanceMessage::kMaximumURLs + 1)},
        {"count larger than what follows", magic + be32(0) + be32(2) + be32(3) + "abc"},
        {"empty URL", magic + be32(0) + be32(1) + be32(0)},
        {"URL past its cap", magic + be32(0) + be32(1) + be32(InstanceMessage::kMaximumURLBytes + 1)},
        {"bytes after the last URL", oneURL + "x"},
        {"truncated length", magic + be32(0) + QByteArray(2, '\0')},
    };
    // The truncated case ends 2 bytes into the URL count, and the one with a count too large
    // promises two URLs but holds one. Reading must stop at the body's end in both.
    for (const auto& c : cases) EXPECT_FALSE(InstanceMessage::decode(c.body)) << c.name;

    // The sender keeps the same caps as the reader. The loop runs up to and including the cap, so
    // it adds one URL too many; token and URL below are each one byte too long.
    InstanceMessage tooMany;
    for (std::size_t i = 0; i <= InstanceMessage::kMaximumURLs; ++i) tooMany.urls.append("u");
    EXPECT_FALSE(tooMany.encode());
    EXPECT_FALSE((InstanceMessage{QByteArray(InstanceMessage::kMaximumTokenBytes + 1, 't'), {}}.encode()));
    EXPECT_FALSE((InstanceMessage{{}, {QByteArray(InstanceMessage::kMaximumURLBytes + 1, 'u')}}.encode()));
}

TEST(InstanceMessage, SplitKeepsOrderWithinTheCaps) {
    QList<QByteArray> urls;
    // Twice the cap plus 5 short URLs fill two messages and leave 5 for a third.
    const std::size_t count = InstanceMessage::kMaximumURLs * 2 + 5;
    for (std::size_t i = 0; i < count; ++i) urls.append("file:///p/" + QByteArray::number(qulonglong(i)));
    // It stands among the first URLs, so dropping it must neither end the splitting nor disturb
    // its neighbours: the joined list has to be 0, 1, 2, 3 and so on without a gap.
    urls.insert(3, QByteArray(InstanceMessage::kMaximumURLBytes + 1, 'x'));  // left out
    const auto messages = InstanceMessage::split(urls, "tok");
    ASSERT_EQ(3, messages.size());
    QList<QByteArray> joined;
    for (const auto& m : messages) {
        // Each part carries the token, not just the first.
        EXPECT_EQ("tok", m.activationToken);
        ASSERT_TRUE(m.encode());
        joined += m.urls;
    }
    ASSERT_EQ(count, static_cast<std::size_t>(joined.size()));
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ("file:///p/" + QByteArray::number(qulonglong(i)), joined[i]);

    // Large URLs are cut by the byte cap before the count cap.
    QList<QByteArray> big(1000, QByteArray(InstanceMessage::kMaximumURLBytes, 'b'));
    for (const auto& m : InstanceMessage::split(big, {})) EXPECT_TRUE(m.encode());
    // Without URLs there is still one message, so a sender with nothing to open has something to
    // send.
    EXPECT_EQ(1, InstanceMessage::split({}, {}).size());
}

TEST(RuntimeFolder, IsPrivateAndRefusesLinksAndStrangers) {
    qvtest::PrivateRuntime runtime;
    std::string error;
    const auto folder = RuntimeFolder::prepare("app.id", &error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(std::filesystem::path(runtime.path()) / "app.id", *folder);
    struct stat st {};
    ASSERT_EQ(0, ::stat(folder->c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);

    // Loose permission bits found on our own folder are taken away.
    ::chmod(folder->c_str(), 0755);
    // The folder exists already this time, so prepare has to accept one it finds and correct its
    // mode, not only create new ones with the right mode.
    ASSERT_TRUE(RuntimeFolder::prepare("app.id"));
    ::stat(folder->c_str(), &st);
    EXPECT_EQ(0700u, st.st_mode & 07777);

    // A link planted at the name is refused, even to a folder of ours.
    const std::string elsewhere = runtime.file("elsewhere");
    ::mkdir(elsewhere.c_str(), 0700);
    ::symlink(elsewhere.c_str(), (runtime.path() + "/linked").c_str());
    EXPECT_FALSE(RuntimeFolder::prepare("linked", &error));
    // The id must be a plain name. One with a path in it would lead out of the runtime folder.
    EXPECT_FALSE(RuntimeFolder::prepare("../escape"));

    // Giving a folder to another user takes root, so this part runs only then. The error text is
    // checked as well, to be sure that the owner is the reason for the refusal.
    if (::geteuid() == 0) {
        const std::string foreign = runtime.path() + "/foreign";
        ::mkdir(foreign.c_str(), 0700);
        ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
        EXPECT_FALSE(RuntimeFolder::prepare("foreign", &error));
        EXPECT_NE(std::string::npos, error.find("another user"));
    }

    // Without $XDG_RUNTIME_DIR: a folder of this user's id in /tmp.
    ::unsetenv("XDG_RUNTIME_DIR");
    // The user id keeps the users' folders apart in the shared /tmp: user 1000 gets
    // /tmp/app.id-1000.
    EXPECT_EQ("/tmp/app.id-" + std::to_string(::geteuid()), RuntimeFolder::location("app.id").string());
}

TEST(InstanceLock, OneHolderAtATimeReleasedWithTheObject) {
    qvtest::PrivateRuntime runtime;
    const auto folder = RuntimeFolder::prepare("lock.test");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(InstanceLock::isHeld(*folder));
    InstanceLock::Outcome outcome{};
    auto first = InstanceLock::acquire(*folder, &outcome);
    ASSERT_TRUE(first);
    EXPECT_EQ(InstanceLock::Outcome::Acquired, outcome);
    EXPECT_TRUE(InstanceLock::isHeld(*folder));
    // The same process is refused as well. A classic POSIX record lock would not do that, since it
    // belongs to the process and can be taken by it again.
    EXPECT_FALSE(InstanceLock::acquire(*folder, &outcome));
    EXPECT_EQ(InstanceLock::Outcome::Held, outcome);

    // Another process sees it held too, and cannot take it.
    const pid_t child = ::fork();
    if (child == 0) {
        // A failed expectation in the child would not reach the parent's results, so the child
        // folds its three checks into one exit status. It leaves with _exit, which skips the exit
        // handlers and the destructors inherited from the parent.
        InstanceLock::Outcome seen{};
        const bool taken = InstanceLock::acquire(*folder, &seen).has_value();
        _exit(!taken && seen == InstanceLock::Outcome::Held && InstanceLock::isHeld(*folder) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Destroying the object is all it takes to release the lock; the holder makes no separate
    // call.
    first.reset();
    EXPECT_FALSE(InstanceLock::isHeld(*folder));
    EXPECT_TRUE(InstanceLock::acquire(*folder, &outcome));
}

// Each test gets its own server, listening in its own runtime folder, with a list of what it
// received. The client side blocks until it is answered, so it runs inside whileEventsRun, which
// lets the server's events be handled meanwhile.
class InstanceServerTest : public ::testing::Test {
  protected:
    // The order matters: the folder has to exist before the lock is taken in it, and the lock must
    // be held before listening, because listen() takes it over. From then on the lock lives as
    // long as the server.
    void SetUp() override {
        folder = RuntimeFolder::prepare("server.test");
        ASSERT_TRUE(folder);
        InstanceLock::Outcome outcome{};
        auto lock = InstanceLock::acquire(*folder, &outcome);
        ASSERT_TRUE(lock);
        // A socket file left by a killed instance is in the way: listening removes it.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (*folder / InstanceMessage::kSocketName).string();
        // The runtime folder's path has to stay short: sun_path holds 108 bytes on Linux, final
        // zero included, and strcpy copies without a length.
        std::strcpy(address.sun_path, path.c_str());
        // bind creates the socket file, and closing the descriptor doesn't remove it, which leaves
        // just what a killed process leaves.
        ASSERT_EQ(0, ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ::close(stale);
        std::string error;
        server = InstanceServer::listen(*folder, std::move(*lock), &error);
        ASSERT_TRUE(server) << error;
        QObject::connect(server.get(), &InstanceServer::received,
                         [this](const QList<QByteArray>& urls, const QByteArray& token) {
                             received.push_back({urls, token});
                         });
    }

    InstanceClient::Outcome send(const QList<InstanceMessage>& messages) {
        return qvtest::whileEventsRun<InstanceClient::Outcome>(
            [&] { return InstanceClient::send(*folder, messages); });
    }

    // Writes raw bytes to the server and returns its one-byte answer (0: none).
    char sendRaw(const QByteArray& bytes) {
        // Each call makes its own connection, then waits for one byte or for the server to close.
        // A failed connection and a close without an answer both give 0.
        return qvtest::whileEventsRun<char>([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, (*folder / InstanceMessage::kSocketName).c_str());
            // The bytes after this are sent with MSG_NOSIGNAL because the server may refuse and
            // close before it has read them all; a plain write could then end the whole test
            // program with SIGPIPE.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return char(0);
            ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
            char reply = 0;
            if (::recv(fd, &reply, 1, 0) != 1) reply = 0;
            ::close(fd);
            return reply;
        });
    }

    // Declared first and so destroyed last: the server is gone before the folder that holds its
    // socket.
    qvtest::PrivateRuntime runtime;
    std::optional<std::filesystem::path> folder;
    std::unique_ptr<InstanceServer> server;
    std::vector<Received> received;
};

TEST_F(InstanceServerTest, DeliversMessagesInOrderAndAnswers) {
    const auto messages = InstanceMessage::split({"file:///one.png", "file:///two.png"}, "act");
    EXPECT_EQ(InstanceClient::Outcome::Delivered, send(messages));
    EXPECT_EQ(InstanceClient::Outcome::Delivered, send(InstanceMessage::split({"file:///three.png"}, {})));
    // There is no wait before this check: once a send reports Delivered, its URLs must already
    // have been handed on. Two URLs in one message arrive as one entry, so three URLs in two sends
    // make two entries.
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ((QList<QByteArray>{"file:///one.png", "file:///two.png"}), received[0].urls);
    EXPECT_EQ("act", received[0].token);
    EXPECT_EQ((QList<QByteArray>{"file:///three.png"}), received[1].urls);

    struct stat st {};
    ASSERT_EQ(0, ::stat((*folder / InstanceMessage::kSocketName).c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No permission at all for group and others.
    EXPECT_EQ(0u, st.st_mode & 077);
}

TEST_F(InstanceServerTest, RefusesMalformedAndOversizedMessages) {
    // The announced 8 bytes are all there, 4 of magic and 4 of token length, so the server isn't
    // left waiting for more and refuses the body itself.
    EXPECT_EQ(InstanceMessage::kRefused, sendRaw(be32(8) + "QVI2" + be32(0)));
    // A length past the cap is refused from the prefix alone, nothing more read.
    EXPECT_EQ(InstanceMessage::kRefused, sendRaw(be32(InstanceMessage::kMaximumBodyBytes + 1) + "QVI1"));
    // The prefix announces 4 bytes, which is the magic alone, and 5 more follow it.
    EXPECT_EQ(InstanceMessage::kRefused, sendRaw(be32(4) + "QVI1" + "extra"));
    EXPECT_TRUE(received.empty());
    // The server still serves the next sender.
    EXPECT_EQ(InstanceMessage::kAccepted, sendRaw(*InstanceMessage{{}, {"file:///ok.png"}}.encode()));
    // Exactly one entry: the good message got through and nothing of the three refused ones did.
    ASSERT_EQ(1u, received.size());
}

TEST_F(InstanceServerTest, GoneServerMeansNoInstance) {
    // Destroying the server both removes the socket file and releases the lock it took over in
    // SetUp. A client then reports that there is no instance, an outcome of its own and not a
    // refused delivery.
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(*folder / InstanceMessage::kSocketName));
    EXPECT_FALSE(InstanceLock::isHeld(*folder));
    EXPECT_EQ(InstanceClient::Outcome::NoInstance, send(InstanceMessage::split({"file:///x"}, {})));
}

TEST_F(InstanceServerTest, APeerOfAnotherUserIsClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // Let the other user reach the socket at all: only the peer check stands then.
    ::chmod(std::filesystem::path(runtime.path()).parent_path().c_str(), 0755);
    ::chmod(runtime.path().c_str(), 0755);
    ::chmod(folder->c_str(), 0755);
    ::chmod((*folder / InstanceMessage::kSocketName).c_str(), 0777);
    // The message is well formed, so only the sender's user can be the reason for turning it away.
    const auto framed = *InstanceMessage{{}, {"file:///intruder.png"}}.encode();
    const int status = qvtest::whileEventsRun<int>([&] {
        const pid_t child = ::fork();
        // The exit status tells what happened: 0 for a close without an answer, 1 for any answer,
        // 3 if the user could not be changed, 4 if connecting failed. The parent adds -1 for a
        // child that did not exit normally.
        if (child == 0) {
            // The group is changed first, because once the user is no longer root the process may
            // not change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, (*folder / InstanceMessage::kSocketName).c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
            ::send(fd, framed.constData(), static_cast<size_t>(framed.size()), MSG_NOSIGNAL);
            char reply = 0;
            // The server closes without an answer.
            _exit(::recv(fd, &reply, 1, 0) == 1 ? 1 : 0);
        }
        int st = 0;
        ::waitpid(child, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    });
    EXPECT_EQ(0, status);
    qvtest::turnEventsUntil([] { return true; });
    EXPECT_TRUE(received.empty());
    // This user is still served.
    EXPECT_EQ(InstanceClient::Outcome::Delivered, send(InstanceMessage::split({"file:///mine.png"}, {})));
    ASSERT_EQ(1u, received.size());
}
