#include "VantoApp.h"

#include <QApplication>
#include <QMainWindow>

#include "BundleConfig.h"
#include "CompressionEngine.h"
#include "DesktopFileManager.h"
#include "SettingsStore.h"
#include "Telemetry.h"
#include "VantoQueue.h"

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
    VantoQueue queue(std::nullopt, settings,
                     QueueServices{.fileManager = &DesktopFileManager::standard(),
                                   .bundleIdentifier = BundleConfig::main().dataFolderName()});
    telemetry.sendAppOpen(CompressionEngine::builtIn().version);
    QMainWindow window;
    window.setWindowTitle("Quorvane");
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}

}  // namespace quorvane
