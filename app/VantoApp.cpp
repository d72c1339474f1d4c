#include "VantoApp.h"

#include <QApplication>

#include "BundleConfig.h"
#include "CompressionEngine.h"
#include "AppearanceSetting.h"
#include "AppearanceTransition.h"
#include "DesktopFileManager.h"
#include "BatchEngine.h"
#include "EngineUpdates.h"
#include "FileDialogOpenPanel.h"
#include "GlassSettings.h"
#include "SettingsStore.h"
#include "Telemetry.h"
#include "VantoQueue.h"
#include "WorkspaceWindow.h"

namespace quorvane {

int VantoApp::main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvane");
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
    WorkspaceWindow window(queue, settings);
    openPanel.setFallbackWindow(&window);
    window.show();
    int status = QApplication::exec();
    setBatchEngineSource(nullptr);
    return status;
}

}  // namespace quorvane
