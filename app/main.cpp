// The program's entry: the command-line modes first, the windowed application for
// every other command line.
#include <string>
#include <vector>

#include "CommandLine.h"
#include "VantoApp.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    quorvane::CommandLineEnvironment environment;
    environment.services = quorvane::BatchServices::standard();
    if (auto status = quorvane::runCommandLine(arguments, environment)) return *status;
    quorvane::VantoApp::main(argc, argv);
    return 0;
}
