#include "VantoApp.h"

#include <QApplication>
#include <QMainWindow>

#include "BundleConfig.h"
#include "EngineUpdates.h"
#include "SettingsStore.h"
#include "VantoQueue.h"

namespace quorvane {

int VantoApp::main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvane");
    // The queue model lives as long as the application, over the user's settings
    // file; its history folder is the default one in the data folder named after
    // the bundle identifier.
    JsonSettingsStore settings(JsonSettingsStore::defaultPath(QApplication::applicationName()));
    VantoQueue queue(std::nullopt, settings,
                     QueueServices{.bundleIdentifier = BundleConfig::main().dataFolderName()});
    // The engine service, one per process: its set-up installs the shipped engine
    // when it is newer and loads the current engine before the window appears.
    EngineUpdates engineUpdates;
    QMainWindow window;
    window.setWindowTitle("Quorvane");
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}

}  // namespace quorvane
