// The program's entry: the command-line modes first, the windowed application for
// every other command line.
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ApplicationRestart.h"
#include "CommandLine.h"
#include "EngineUpdates.h"
#include "VantoApp.h"

namespace {

// The exit status when the window cannot open for want of a display, as for a
// usage error.
constexpr int kNoDisplayStatus = 2;

// One line for a window that cannot open: what it needs, and the command line
// that works without it.
void sayNoDisplay() {
    const std::string usage = quorvane::kUsageText;
    const std::string line =
        "Quorvane: the window needs a display, and none could be opened; to compress "
        "without one: " +
        usage.substr(usage.find("Quorvane")) + "\n";
    fputs(line.c_str(), stderr);
}

bool setInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// A display Qt can try: an explicit platform (offscreen, a test's), an X
// display or a Wayland socket.
bool mayHaveDisplay() {
    return setInEnvironment("QT_QPA_PLATFORM") || setInEnvironment("DISPLAY") ||
           setInEnvironment("WAYLAND_DISPLAY");
}

QtMessageHandler previousHandler = nullptr;

// Qt's warnings on the way to that end: each plugin it could not load or connect.
bool isPlatformWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString category = QString::fromUtf8(context.category != nullptr ? context.category : "");
    return type != QtFatalMsg && category.startsWith(QStringLiteral("qt.qpa.")) &&
           (message.contains(QStringLiteral("platform plugin")) ||
            message.contains(QStringLiteral("connect to display")));
}

// Qt ends with a fatal message, and an abort, when no platform plugin can
// connect (a display that is named but not there): say it the program's way, in
// one line.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && message.contains(QStringLiteral("platform plugin"))) {
        sayNoDisplay();
        _exit(kNoDisplayStatus);
    }
    if (isPlatformWarning(type, context, message)) return;
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    quorvane::CommandLineEnvironment environment;
    environment.services = quorvane::BatchServices::standard();
    // The Eagle mode's engine: the engine service's full set-up (the shipped
    // package installed when newer), then its current engine.
    environment.currentEngine = [] { return quorvane::EngineUpdates().current(); };
    if (auto status = quorvane::runCommandLine(arguments, environment)) return *status;
    if (!mayHaveDisplay()) {
        sayNoDisplay();
        return kNoDisplayStatus;
    }
    previousHandler = qInstallMessageHandler(onQtMessage);
    const int status = quorvane::VantoApp::main(argc, argv);
    // "重新启动" after an update: the new version takes this process's place.
    if (status == 0) quorvane::ApplicationRestart::replaceProcessIfRequested();
    return status;
}
