// The program's entry: the command-line modes first, the windowed application for
// every other command line.
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EngineUpdates.h"
#include "VantoApp.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    quorvane::CommandLineEnvironment environment;
    environment.services = quorvane::BatchServices::standard();
    // The Eagle mode's engine: the engine service's full set-up (the shipped
    // package installed when newer), then its current engine.
    environment.currentEngine = [] { return quorvane::EngineUpdates().current(); };
    if (auto status = quorvane::runCommandLine(arguments, environment)) return *status;
    return quorvane::VantoApp::main(argc, argv);
}
