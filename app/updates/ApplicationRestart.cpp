/*
 * Keeps the path of the next program in a single process-wide slot and, once asked to, turns the
 * running process into that program with execv.
 */
#include "ApplicationRestart.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace quorvane {

namespace {

std::optional<std::filesystem::path>& pending() {
    static std::optional<std::filesystem::path> program;
    return program;
}

}  // namespace

void ApplicationRestart::request(const std::filesystem::path& program) {
    // A second request overwrites the first, so the last path given is the one that is started.
    pending() = program;
}

std::optional<std::filesystem::path> ApplicationRestart::requested() {
    return pending();
}

void ApplicationRestart::replaceProcessIfRequested() {
    if (!pending()) return;
    const std::string program = pending()->string();
    // Nothing this process has open goes over to the new one.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // The argument list holds just the program's path and the closing null, so none of this
    // process's own arguments are passed on.
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "quorvane: the new version could not be started: %s\n", std::strerror(errno));
}

}  // namespace quorvane
