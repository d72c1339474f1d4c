// Two real processes: a second launch of the program forwards what its command
// line opens to the session's instance and ends with status 0; the instance's
// socket lives in a folder only its user can enter.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "ImportDelegate.h"
#include "InstanceLock.h"
#include "InstanceMessage.h"
#include "InstanceServer.h"
#include "LocalFileURL.h"
#include "RuntimeFolder.h"
#include "instance_fixture.h"
#include "run_program.h"

// Tests the hand-over between launches from both sides. In the first test this process is the
// instance: it prepares the runtime folder, takes the lock, gives it to the server and collects
// what a launched program sends. In the second a spawned program is the instance, and its socket
// folder is checked before another launch. Both start the later launch through runIn.
extern char** environ;

using namespace quorvane;

namespace {

constexpr const char* kInstanceName = QV_INSTANCE_NAME;

std::vector<std::string> paths(const QList<QUrl>& urls) {
    std::vector<std::string> out;
    // A refused URL keeps its place in the list, so a comparison shows which one failed.
    for (const QUrl& url : urls) out.push_back(localFilePath(url).value_or("<refused>"));
    return out;
}

// Runs the program in `folder` as its working folder, on a thread of its own
// while the event loop turns.
qvtest::ProgramRun runIn(const std::string& folder, const std::string& program,
                         std::vector<std::string> args) {
    // The event loop has to keep turning during the run, because in the first test the server
    // answering the launched program lives in this process.
    return qvtest::whileEventsRun<qvtest::ProgramRun>([&] {
        // The working folder belongs to the whole process and the child inherits it, so it is put
        // back after the run.
        const std::string previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        auto run = qvtest::run_program(program, args);
        std::filesystem::current_path(previous);
        return run;
    });
}

}  // namespace

TEST(SecondLaunch, ForwardsItsFilesInOrderAndEndsWithStatusZero) {
    qvtest::PrivateRuntime runtime;
    const auto folder = RuntimeFolder::prepare(kInstanceName);
    ASSERT_TRUE(folder);
    InstanceLock::Outcome outcome{};
    auto lock = InstanceLock::acquire(*folder, &outcome);
    ASSERT_TRUE(lock);
    auto server = InstanceServer::listen(*folder, std::move(*lock));
    ASSERT_TRUE(server);
    QList<QByteArray> received;
    QObject::connect(server.get(), &InstanceServer::received,
                     [&](const QList<QByteArray>& urls, const QByteArray&) { received += urls; });

    const std::string work = runtime.file("work");
    std::filesystem::create_directory(work);
    // The slash is excluded from the encoding, so only the name's space changes: "/b c.png" ends
    // as "/b%20c.png".
    const std::string handed =
        QByteArray("torvik-finder://enqueue")
            .append(QByteArray::fromStdString(work + "/b c.png").toPercentEncoding("/"))
            .toStdString();
    // The last name is no valid UTF-8; its byte 0xFF must arrive unchanged. The relative names
    // must come back joined to the work folder.
    const auto run = runIn(work, qvtest::program_path("quorvane"), {"a.png", handed, "\xFF.png"});
    EXPECT_EQ(0, run.status) << run.err;
    QList<QUrl> urls;
    for (const QByteArray& u : received) urls.append(QUrl::fromEncoded(u));
    EXPECT_EQ((std::vector<std::string>{work + "/a.png", work + "/b c.png", work + "/\xFF.png"}),
              paths(ImportDelegate::acceptedFileURLs(urls)));
}

TEST(SecondLaunch, TheRealInstanceTakesTheFilesOfALaterLaunch) {
    qvtest::PrivateRuntime runtime;
    const std::string home = runtime.file("home");
    std::filesystem::create_directory(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    const std::string program = qvtest::program_path("quorvane");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t first = -1;
    // Passing environ hands the child the HOME and XDG folders set above.
    ASSERT_EQ(0, ::posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, environ));

    const auto socket = RuntimeFolder::location(kInstanceName) / InstanceMessage::kSocketName;
    // Without this wait the second launch could start before the first one listens.
    EXPECT_TRUE(qvtest::turnEventsUntil([&] { return std::filesystem::exists(socket); }));
    struct stat st {};
    ASSERT_EQ(0, ::stat(socket.parent_path().c_str(), &st));
    // The mask keeps the setuid, setgid and sticky bits too, so none of them may be set.
    EXPECT_EQ(0700u, st.st_mode & 07777);
    EXPECT_EQ(::geteuid(), st.st_uid);

    const auto second = runIn(home, program, {"a.png"});
    EXPECT_EQ(0, second.status) << second.err;
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
}
