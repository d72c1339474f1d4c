// A program for the update window's window test: a stand-in main window
// ("Torvik-图片压缩") over a per-user installation of 1.3.20 in
// $XDG_DATA_HOME, the real updater and installing session with their window,
// and an in-process loopback HTTPS server that offers a signed 1.3.21. A user
// check starts at once. The release's program, started by "重新启动", writes
// "$HOME/restarted" and ends.
//
//   app_update_window_host [busy|slow]
// With "busy" the queue runs a batch that ends only when the main window's
// "完成压缩" is clicked. With "slow" the archive's first chunk comes at once and
// each next one after a long pause, so that the download is seen in progress.
#include <QApplication>
#include <QJsonObject>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "AppRelease.h"
#include "AppUpdateWindow.h"
#include "ApplicationRestart.h"
#include "CompressionEngine.h"
#include "InstallingUpdateSession.h"
#include "QueueServices.h"
#include "SettingsStore.h"
#include "UpdateController.h"
#include "VantoQueue.h"
#include "app_release_fixtures.h"
#include "eagle_fixtures.h"
#include "loopback_https_server.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

const char* const kIndex = "/Kelmori/torvik-image-compressor/main/stable-linux.txt";
const char* const kFeed = "/Kelmori/torvik-image-compressor/releases/download/v1.3.21/appcast.xml";
const char* const kArchive =
    "/Kelmori/torvik-image-compressor/releases/download/v1.3.21/Torvik-1.3.21-Linux.zip";

constexpr int kSlowChunkPauseMs = 10000;

// Holds its batch until finish() is called.
class HeldRunner : public BatchRunner {
  public:
    struct Run : RunningBatch {
        void cancel() override {}
    };
    std::shared_ptr<RunningBatch> run(BatchRequest, BatchCallbacks, Executor&,
                                      std::function<void()> onFinished) override {
        onFinished_ = std::move(onFinished);
        return std::make_shared<Run>();
    }
    void finish() {
        if (auto done = std::move(onFinished_)) done();
        onFinished_ = nullptr;
    }

  private:
    std::function<void()> onFinished_;
};

std::string releaseProgram() {
    return "#!/bin/sh\n"
           "if [ \"$#\" -eq 1 ] && [ \"$1\" = --compress ]; then exit 2; fi\n"
           "echo 1.3.21 > \"$HOME/restarted\"\n";
}

int run(int argc, char** argv) {
    const bool busy = argc > 1 && std::string(argv[1]) == "busy";
    const bool slow = argc > 1 && std::string(argv[1]) == "slow";
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvane");

    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path versions = data / qvtest::kTestBundleIdentifier / "versions";
    fs::create_directories(versions);
    qvtest::writeRelease(versions / "1.3.20", "1.3.20");
    fs::create_symlink("1.3.20", versions / "current");

    qvtest::LoopbackHttpsServer server;
    qvtest::SigningKey key;
    auto entries = qvtest::releaseEntries("1.3.21");
    entries[1] = qvtest::ArchiveEntry::file("bin/quorvane", releaseProgram(), 0755);
    entries.push_back(qvtest::ArchiveEntry::file("share/quorvane/padding", qvtest::packageBytes(600000)));
    const std::string archive = qvtest::makeArchive(entries);
    server.route(
        "raw.github.test", kIndex,
        qvtest::ScriptedResponse::ok("linux=1.3.21 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11\n"));
    server.route("github.test", kFeed,
                 qvtest::ScriptedResponse::ok(qvtest::appcast(
                     {qvtest::signedItem(key, "1.3.21", std::string("https://github.test") + kArchive,
                                         archive, "新增：更快的 PNG 压缩。\n修复了若干问题。")})));
    qvtest::ScriptedResponse response = qvtest::ScriptedResponse::ok(archive);
    response.length = qvtest::ScriptedResponse::Length::chunked;
    response.chunkSize = 65536;
    // Long enough to be seen and cancelled; shorter than the client's idle time-out.
    if (slow) response.chunkDelayMs = kSlowChunkPauseMs;
    server.route("github.test", kArchive, response);

    MemorySettingsStore settings;
    HeldRunner runner;
    QueueServices services;
    services.batchRunner = &runner;
    VantoQueue queue(QString::fromStdString((data / "history").string()), settings, services);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Torvik-图片压缩"));
    window.resize(900, 600);
    auto* content = new QWidget();
    window.setCentralWidget(content);
    auto* layout = new QVBoxLayout(content);
    if (busy) {
        auto* finish = new QPushButton(QStringLiteral("完成压缩"));
        layout->addWidget(finish);
        QObject::connect(finish, &QPushButton::clicked, [&] { runner.finish(); });
        const fs::path picture = data / "picture.png";
        qvtest::write_file(picture.string(), qvtest::png_bytes(qvtest::grainy_rgba(64, 48), 64, 48));
        queue.importIfIdle({picture.string()});
    }
    layout->addStretch(1);

    UpdateController::Options options;
    options.bundle = BundleConfig(QJsonObject{{"CFBundleShortVersionString", "1.3.20"}}, "/nonexistent");
    options.hosts = qvtest::eagleTestHosts();
    options.session = server.clientSettings();
    options.eagleLookup = [](const CancelToken&) -> std::optional<EagleRelease> { return std::nullopt; };
    options.sleeper = [](std::chrono::seconds, std::function<void()>) {};
    options.sessionFactory = [&](UpdateSession::Delegate& delegate) {
        InstallingUpdateSession::Options o{
            UserInstallation{fs::canonical(versions), *ReleaseVersion::parse("1.3.20"),
                             qvtest::kTestBundleIdentifier},
            *P256PublicKey::fromRaw(key.publicRaw()),
            server.clientSettings(),
            {}};
        auto session = std::make_unique<InstallingUpdateSession>(delegate, std::move(o));
        new AppUpdateWindow(
            *session, queue,
            [](const fs::path& program) {
                ApplicationRestart::request(program);
                QCoreApplication::quit();
            },
            &window);
        return session;
    };
    UpdateController updater(std::move(options));
    window.show();
    // The batch starts once the picture is in the queue; the check after it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (busy && queue.vantos().empty()) return;
        poll.stop();
        if (busy) queue.start(CompressionEngine::builtIn());
        updater.checkNow();
    });
    poll.start(20);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    if (status == 0) ApplicationRestart::replaceProcessIfRequested();
    return status;
}
