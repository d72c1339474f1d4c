#include "VantoApp.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppUpdateWindow.h"
#include "AppearanceSetting.h"
#include "ApplicationRestart.h"
#include "AppearanceSettings.h"
#include "AppearanceTransition.h"
#include "ApplicationMenus.h"
#include "BatchEngine.h"
#include "BundleConfig.h"
#include "ChildProcess.h"
#include "DesktopFileManager.h"
#include "DetachedWork.h"
#include "EngineUpdateCheck.h"
#include "EngineUpdates.h"
#include "FileDialogOpenPanel.h"
#include "FileManagerActionsWindow.h"
#include "GlassSettings.h"
#include "ImportDelegate.h"
#include "InstanceClient.h"
#include "InstanceLock.h"
#include "InstanceMessage.h"
#include "InstanceServer.h"
#include "LaunchArguments.h"
#include "Product.h"
#include "RuntimeFolder.h"
#include "QtTranslations.h"
#include "SettingsStore.h"
#include "SettingsWindow.h"
#include "Telemetry.h"
#include "TerminationQuit.h"
#include "UpdateController.h"
#include "UpdateControllerCheck.h"
#include "UpdateSessionFactory.h"
#include "InstallingUpdateSession.h"
#include "VantoQueue.h"
#include "WorkspaceWindow.h"

namespace quorvane {

namespace {

// The exit status of a program quit by SIGINT or SIGTERM.
constexpr int kTerminatedStatus = 1;

// How often a launch that finds the lock held but the instance gone tries to
// become the instance itself before it gives up.
constexpr int kClaimAttempts = 3;

// The outcome of trying to be the session's instance.
struct Claim {
    // Set: this process is the instance (or runs alone: no lock could be had).
    std::optional<std::filesystem::path> folder;
    std::optional<InstanceLock> lock;
    // Set: this launch is done (it forwarded its files, or could not).
    std::optional<int> exitStatus;
};

Claim claimInstance(const QString& name, const QList<QByteArray>& opened, const QByteArray& token) {
    Claim claim;
    std::string error;
    claim.folder = RuntimeFolder::prepare(name.toStdString(), &error);
    if (!claim.folder) {
        std::fprintf(stderr, "quorvane: running without the one-instance check: %s\n", error.c_str());
        return claim;
    }
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        InstanceLock::Outcome outcome = InstanceLock::Outcome::Failed;
        claim.lock = InstanceLock::acquire(*claim.folder, &outcome, &error);
        if (claim.lock) return claim;
        if (outcome == InstanceLock::Outcome::Failed) {
            std::fprintf(stderr, "quorvane: running without the one-instance check: %s\n", error.c_str());
            return claim;
        }
        const auto sent = InstanceClient::send(*claim.folder, InstanceMessage::split(opened, token), &error);
        if (sent == InstanceClient::Outcome::Delivered) {
            claim.exitStatus = 0;
            return claim;
        }
        if (sent != InstanceClient::Outcome::NoInstance) {
            std::fprintf(stderr, "quorvane: could not hand the files to the running instance: %s\n",
                         error.c_str());
            claim.exitStatus = 1;
            return claim;
        }
    }
    std::fprintf(stderr, "quorvane: the running instance could not be reached\n");
    claim.exitStatus = 1;
    return claim;
}

}  // namespace

void VantoApp::restoreDefaults(VantoQueue& queue) {
    AppearanceSettings::restoreAppearanceDefaults(AppearanceSetting::shared(), GlassSettings::shared());
    queue.setFormats({OutputFormat::png});
    queue.setQuality(ExportQuality::balanced);
    queue.setOutput(std::nullopt);
}

void VantoApp::finishWork(VantoQueue& queue, const std::function<void()>& endChildren) {
    queue.stop();
    if (endChildren) endChildren();
    QEventLoop loop;
    auto check = [&] {
        if (!queue.isWorking()) loop.quit();
    };
    QObject::connect(&queue, &VantoQueue::derivedStateChanged, &loop, check);
    QTimer::singleShot(0, &loop, check);
    if (queue.isWorking()) loop.exec();
    // The images, imports and replacements have reported; their threads end now.
    DetachedWork::waitForAll();
}

int VantoApp::main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    const QList<QByteArray> opened = LaunchArguments::openedURLs(words);
    const QByteArray activationToken = LaunchArguments::activationToken();
    const BundleConfig& bundle = BundleConfig::main();

    Claim claim = claimInstance(bundle.dataFolderName(), opened, activationToken);
    if (claim.exitStatus) return *claim.exitStatus;

    // SIGINT and SIGTERM quit in order; blocked before the toolkit starts threads.
    TerminationQuit termination;
    QApplication application(argc, argv);
    termination.listen();
    QApplication::setApplicationName("Quorvane");
    if (auto id = bundle.bundleIdentifier()) QGuiApplication::setDesktopFileName(*id);
    QApplication::setWindowIcon(QIcon(Product::iconResource()));

    // Files opened with this launch and those later launches forward wait in the
    // delegate until the window has attached the queue.
    ImportDelegate importer;
    std::unique_ptr<InstanceServer> server;
    if (claim.lock) {
        std::string error;
        server = InstanceServer::listen(*claim.folder, std::move(*claim.lock), &error);
        if (!server)
            std::fprintf(stderr, "quorvane: later launches cannot reach this one: %s\n", error.c_str());
    }
    if (server) {
        QObject::connect(server.get(), &InstanceServer::received, &importer,
                         [&](const QList<QByteArray>& urls, const QByteArray& token) {
                             importer.acceptOpenedURLs(urls, token);
                         });
    }
    // This launch's own activation token is the toolkit's: it reads it when the
    // application object is made and uses it for the first window.
    importer.acceptOpenedURLs(opened);
    // Qt's own dialogs speak the interface's Chinese.
    QtTranslations::install(application);
    // The queue model lives as long as the application, over the user's settings
    // file; its history folder is the default one in the data folder named after
    // the bundle identifier.
    JsonSettingsStore settings(JsonSettingsStore::defaultPath(QApplication::applicationName()));
    // Telemetry reads its switch and installation id from the same settings.
    Telemetry telemetry(settings, Telemetry::configurationFrom(bundle));
    Telemetry::setShared(&telemetry);
    FileDialogOpenPanel openPanel;
    VantoQueue queue(std::nullopt, settings,
                     QueueServices{.openPanel = &openPanel,
                                   .fileManager = &DesktopFileManager::standard(),
                                   .bundleIdentifier = bundle.dataFolderName()});
    // The engine service, one per process: its set-up installs the shipped engine
    // when it is newer and loads the current engine before the window appears.
    EngineUpdates engineUpdates;
    setBatchEngineSource(&engineUpdates);
    telemetry.sendAppOpen(engineUpdates.current().version);
    GlassSettings::shared().bindToStore(&settings);
    AppearanceSetting::shared().bindToStore(&settings);
    AppearanceTransition::follow(AppearanceSetting::shared());
    // The application updater, one per process: the window's menu and footer read
    // its published state and start its checks; its background loop runs while
    // the window is open. A per-user installation installs updates itself, in
    // the update session's own window; every other one is only told of them.
    QWidget* updateWindowOver = nullptr;
    UpdateController::Options updaterOptions;
    updaterOptions.sessionFactory = [&](UpdateSession::Delegate& delegate) {
        return UpdateSessionFactory::forRunningProgram(delegate, [&](InstallingUpdateSession& session) {
            new AppUpdateWindow(
                session, queue,
                [](const std::filesystem::path& program) {
                    ApplicationRestart::request(program);
                    QCoreApplication::quit();
                },
                updateWindowOver);
        });
    };
    UpdateController updater(std::move(updaterOptions));
    // The engine update check; its usage event goes through the telemetry client.
    EngineUpdateCheck engineCheck(engineUpdates,
                                  [](const QString& name, std::uint32_t revision, const QJsonObject& data) {
                                      if (Telemetry* t = Telemetry::shared()) t->send(name, revision, data);
                                  });
    // The menu's "检查更新…" starts the updater's user check.
    UpdateControllerCheck updateCheck(updater);

    // The main window watches the three models: its footer carries the engine
    // button and the update items, its pop-ups show their notices.
    WorkspaceWindow window(
        queue, WorkspaceModels{.updater = &updater, .engine = &engineUpdates, .engineCheck = &engineCheck},
        &DesktopFileManager::standard());
    openPanel.setFallbackWindow(&window);
    updateWindowOver = &window;

    SettingsWindow settingsWindow(settings, [&] { restoreDefaults(queue); });
    FileManagerActionsWindow fileManagers(FileManagerActions::standard());
    new ApplicationMenus(
        window, queue, &engineUpdates, &updateCheck, AppearanceSetting::shared(),
        ApplicationMenus::Commands{
            .showSettings = [&] { settingsWindow.present(&window); },
            .showAbout = [] { Product::showAbout(); },
            .manageFileManagers = [&] { fileManagers.present(&window); },
            .quit = [] { QCoreApplication::quit(); },
            .paste = [&] { importer.readServiceSelection(QApplication::clipboard()->mimeData()); },
        });
    window.show();
    // The window has appeared: what waited goes to the queue now.
    importer.attach(queue, [&] { window.show(); });
    // The background checks run as long as the window: closing it ends the loop.
    engineCheck.runPeriodicChecks();
    updater.runPeriodicChecks();
    QObject::connect(&application, &QApplication::lastWindowClosed, &engineCheck, [&] {
        engineCheck.stopPeriodicChecks();
        updater.stopPeriodicChecks();
    });
    QApplication::exec();

    // Quitting: nothing more is taken from later launches, then the running work
    // is stopped and waited for.
    server.reset();
    engineCheck.stopPeriodicChecks();
    updater.stopPeriodicChecks();
    settingsWindow.hide();
    fileManagers.hide();
    finishWork(queue, [] { endAllChildProcesses(); });
    setBatchEngineSource(nullptr);
    // Ended by a signal rather than by the user: the status says so.
    return termination.received() ? kTerminatedStatus : 0;
}

}  // namespace quorvane
