// "重新启动" after an update: the window asks for the installed program, the
// application quits in its usual order (the queue idle, the instance's lock and
// socket given up), and the program's entry then replaces this process with
// the new one. Every descriptor is closed on the way (close-on-exec), so the
// new version starts as if from its desktop entry.
#ifndef QUORVANE_APPLICATION_RESTART_H
#define QUORVANE_APPLICATION_RESTART_H

#include <filesystem>
#include <optional>

namespace quorvane {

class ApplicationRestart {
  public:
    // Remembers the program to start once the application has quit.
    static void request(const std::filesystem::path& program);
    static std::optional<std::filesystem::path> requested();

    // When a restart was requested: executes the program in place of this
    // process (returns only when that fails, with a line on standard error).
    static void replaceProcessIfRequested();
};

}  // namespace quorvane

#endif
