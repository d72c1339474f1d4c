#include "VantoApp.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>

#include "BundleConfig.h"
#include "CompressionEngine.h"
#include "AppearanceSetting.h"
#include "AppearanceTransition.h"
#include "DesktopFileManager.h"
#include "BatchEngine.h"
#include "EngineUpdateCheck.h"
#include "EngineUpdates.h"
#include "FileDialogOpenPanel.h"
#include "GlassSettings.h"
#include "QtTranslations.h"
#include "SettingsStore.h"
#include "Telemetry.h"
#include "UpdateController.h"
#include "VantoQueue.h"
#include "WorkspaceWindow.h"

namespace quorvane {

int VantoApp::main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvane");
    // Qt's own dialogs speak the interface's Chinese.
    QtTranslations::install(application);
    // The queue model lives as long as the application, over the user's settings
    // file; its history folder is the default one in the data folder named after
    // the bundle identifier.
    JsonSettingsStore settings(JsonSettingsStore::defaultPath(QApplication::applicationName()));
    // Telemetry reads its switch and installation id from the same settings.
    Telemetry telemetry(settings, Telemetry::configurationFrom(BundleConfig::main()));
    Telemetry::setShared(&telemetry);
    FileDialogOpenPanel openPanel;
    VantoQueue queue(std::nullopt, settings,
                     QueueServices{.openPanel = &openPanel,
                                   .fileManager = &DesktopFileManager::standard(),
                                   .bundleIdentifier = BundleConfig::main().dataFolderName()});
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
    // the window is open.
    UpdateController updater;
    // The engine update check; its usage event goes through the telemetry client.
    EngineUpdateCheck engineCheck(engineUpdates,
                                  [](const QString& name, std::uint32_t revision, const QJsonObject& data) {
                                      if (Telemetry* t = Telemetry::shared()) t->send(name, revision, data);
                                  });
    WorkspaceWindow window(queue, settings);
    openPanel.setFallbackWindow(&window);
    // Until the footer has its own: the engine button (title, enabled state and
    // tooltip from the engine service); its notices go to the window's panels.
    QToolBar* bar = window.addToolBar(QStringLiteral("压缩引擎"));
    QAction* engineButton = bar->addAction(engineUpdates.buttonTitle());
    auto refreshButton = [&] {
        engineButton->setText(engineUpdates.buttonTitle());
        engineButton->setEnabled(!engineUpdates.isCheckingManually());
        engineButton->setToolTip(engineUpdates.currentLabel());
    };
    refreshButton();
    QObject::connect(&engineUpdates, &EngineUpdates::buttonTitleChanged, &window, refreshButton);
    QObject::connect(&engineUpdates, &EngineUpdates::currentChanged, &window, refreshButton);
    QObject::connect(engineButton, &QAction::triggered, &window, [&] { engineCheck.checkNow(); });
    QObject::connect(
        &engineUpdates, &EngineUpdates::noticeChanged, &window,
        [&] {
            if (auto notice = engineUpdates.takeNotice()) window.offerNotice(*notice);
        },
        Qt::QueuedConnection);
    window.show();
    // The background checks run as long as the window: closing it ends the loop.
    engineCheck.runPeriodicChecks();
    updater.runPeriodicChecks();
    QObject::connect(&application, &QApplication::lastWindowClosed, &engineCheck, [&] {
        engineCheck.stopPeriodicChecks();
        updater.stopPeriodicChecks();
    });
    const int status = QApplication::exec();
    engineCheck.stopPeriodicChecks();
    updater.stopPeriodicChecks();
    setBatchEngineSource(nullptr);
    return status;
}

}  // namespace quorvane
