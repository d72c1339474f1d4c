// TorvikFinder as a black box: what it sends to a stand-in instance for a
// selection, what it refuses, and the program it starts when no instance runs.
#include <sys/stat.h>

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "HandoffURL.h"
#include "InstanceLock.h"
#include "InstanceServer.h"
#include "RuntimeFolder.h"
#include "instance_fixture.h"
#include "run_program.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// Members are destroyed in reverse order, so the server goes before the runtime it was set up
// under. A test that wants no running instance simply leaves out listen().
class TorvikFinderTest : public ::testing::Test {
  protected:
    // The ASSERT macros return from this function only. A failure here marks the test as failed,
    // but the test body that called it still runs on.
    void listen() {
        folder = RuntimeFolder::prepare(QV_INSTANCE_NAME);
        ASSERT_TRUE(folder);
        InstanceLock::Outcome outcome{};
        // The lock has to be held before a server can be opened. It is moved into the server, so
        // the local value is not to be used after that.
        auto lock = InstanceLock::acquire(*folder, &outcome);
        ASSERT_TRUE(lock);
        server = InstanceServer::listen(*folder, std::move(*lock));
        ASSERT_TRUE(server);
        // Messages and URLs are tallied separately, so that one message carrying three URLs can be
        // told from three messages with one each. The lambda captures the fixture, and the
        // connection ends with the server, which is itself a member.
        QObject::connect(server.get(), &InstanceServer::received,
                         [this](const QList<QByteArray>& urls, const QByteArray&) {
                             ++messages;
                             received += urls;
                         });
    }

    // The server that receives the helper's message lives in this process and reports through a Qt
    // signal. The program is therefore run through whileEventsRun; a plain blocking call would
    // leave nobody to receive while the helper runs.
    qvtest::ProgramRun finder(const std::string& helper, const std::vector<std::string>& items) {
        return qvtest::whileEventsRun<qvtest::ProgramRun>([&] { return qvtest::run_program(helper, items); });
    }

    // Writes a real 8 by 8 PNG whatever the name says, so a test can pair true image content with
    // an odd name or none of the usual extensions.
    std::string image(const std::string& name) {
        const std::string path = runtime.file(name);
        qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(8, 8), 8, 8));
        return path;
    }

    std::vector<std::string> receivedPaths() const {
        std::vector<std::string> out;
        // A URL that gives no path becomes "?" instead of being dropped. The list keeps its length
        // and order, and the comparison shows which item went wrong.
        for (const QByteArray& u : received)
            out.push_back(HandoffURL::path(QUrl::fromEncoded(u)).value_or("?"));
        return out;
    }

    qvtest::PrivateRuntime runtime;
    std::optional<std::filesystem::path> folder;
    std::unique_ptr<InstanceServer> server;
    QList<QByteArray> received;
    int messages = 0;
};

}  // namespace

TEST_F(TorvikFinderTest, ImagesAndFoldersArriveInOrderAsOneMessage) {
    listen();
    const std::string photo = image("b c.png");
    // No extension and a name that is not UTF-8: the content tells the type.
    const std::string odd = image("\xFF\xFE-photo");
    const std::string album = runtime.file("相册");
    std::filesystem::create_directory(album);
    // The folder is passed with a trailing slash, yet the path expected back has none.
    const auto run = finder(qvtest::program_path("TorvikFinder"), {photo, album + "/", odd});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(1, messages);
    EXPECT_EQ((std::vector<std::string>{photo, album, odd}), receivedPaths());
    ASSERT_EQ(3, received.size());
    EXPECT_TRUE(received[0].startsWith("torvik-finder://enqueue/"));
    // The URLs are compared in encoded form here, so the space in the file name must appear as
    // %20.
    EXPECT_TRUE(received[0].endsWith("/b%20c.png"));
}

TEST_F(TorvikFinderTest, OneUnsuitableItemSendsNothing) {
    listen();
    const std::string photo = image("a.png");
    const std::string pdf = runtime.file("doc.pdf");
    qvtest::write_file(
        pdf, std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', '%', 'E', 'O', 'F'});
    const std::string text = runtime.file("notes.png");
    qvtest::write_file(text, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    // Four selections are refused: an image beside a PDF, a PDF alone, an image beside a path that
    // does not exist, and an empty one. The good image in the first and third shows that a
    // selection is taken whole or not at all.
    for (const auto& selection : std::vector<std::vector<std::string>>{
             {photo, pdf}, {pdf}, {photo, runtime.file("missing.png")}, {}}) {
        const auto run = finder(qvtest::program_path("TorvikFinder"), selection);
        EXPECT_EQ(1, run.status);
        EXPECT_FALSE(run.err.empty());
    }
    // The count runs over all four selections, so a single message from any of them fails the
    // test.
    EXPECT_EQ(0, messages);
}

TEST_F(TorvikFinderTest, WithoutAnInstanceItStartsTheProgramOnce) {
    // An installed layout: <prefix>/libexec/quorvane/TorvikFinder beside a stand-in
    // <prefix>/bin/quorvane that records its arguments, one per line.
    const std::filesystem::path prefix = runtime.file("prefix");
    std::filesystem::create_directories(prefix / "libexec" / "quorvane");
    std::filesystem::create_directories(prefix / "bin");
    const auto helper = prefix / "libexec" / "quorvane" / "TorvikFinder";
    std::filesystem::copy_file(qvtest::program_path("TorvikFinder"), helper);
    const std::string record = runtime.file("record");
    {
        // The inner scope closes the stream, so the whole script is on disk before the helper can
        // start it.
        std::ofstream script(prefix / "bin" / "quorvane");
        // Arguments are collected in a .part file that is renamed to the record as the last step.
        // Once the record exists it is complete, and the .runs line, written before the rename, is
        // there too.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << ".part'; done\n"
               << "echo run >> '" << record << ".runs'\nmv '" << record << ".part' '" << record << "'\n";
    }
    ::chmod((prefix / "bin" / "quorvane").c_str(), 0755);

    const std::string photo = image("a b.png");
    const std::string album = runtime.file("album");
    std::filesystem::create_directory(album);
    const auto run = finder(helper.string(), {photo, album});
    EXPECT_EQ(0, run.status) << run.err;
    // The helper does not wait for the program: wait for its record.
    ASSERT_TRUE(qvtest::turnEventsUntil([&] { return std::filesystem::exists(record); }));
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(photo, HandoffURL::path(QUrl::fromEncoded(QByteArray::fromStdString(lines[0]))).value_or("?"));
    EXPECT_EQ(album, HandoffURL::path(QUrl::fromEncoded(QByteArray::fromStdString(lines[1]))).value_or("?"));
    // Each start of the script appends one line to .runs, so the count shows that two items lead
    // to one start and not to one start per item.
    std::ifstream runs(record + ".runs");
    int count = 0;
    for (std::string line; std::getline(runs, line);) ++count;
    EXPECT_EQ(1, count);
}

TEST_F(TorvikFinderTest, AProgramThatCannotStartIsReported) {
    const std::filesystem::path lonely = runtime.file("lonely");
    std::filesystem::create_directories(lonely);
    // The copy stands alone in its folder, with no bin/quorvane laid out around it as in the test
    // above.
    const auto helper = lonely / "TorvikFinder";
    std::filesystem::copy_file(qvtest::program_path("TorvikFinder"), helper);
    const auto run = finder(helper.string(), {image("x.png")});
    EXPECT_EQ(1, run.status);
    // In POSIX terms 2 is ENOENT, no such file or directory: the message has to carry the system's
    // reason for the failed start.
    EXPECT_NE(std::string::npos, run.err.find("文件管理器 menu open failed: posix (2)")) << run.err;
}
