/*
 * Finds a built program, starts it with fork and execv, and gathers its two output streams and
 * exit status. The parent reads both pipes until they reach end of file and only then waits for
 * the child. A failed pipe or fork returns status -1, while a child that cannot change folder or
 * exec ends with status 127.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qvtest {

std::string program_path(const std::string& name) {
    if (const char* bin = std::getenv("QV_BIN_DIR")) return std::string(bin) + "/" + name;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the result is build/bin/name relative to the current folder.
    const std::filesystem::path tests = ec ? std::filesystem::path("build/tests") : self.parent_path();
    return (tests.parent_path() / "bin" / name).string();
}

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args) {
    return run_program(path, args, RunOptions{});
}

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const RunOptions& options) {
    ProgramRun r;
    int out_pipe[2], err_pipe[2];
    // Close-on-exec drops the original pipe ends at execv; the copies dup2 makes on 1 and 2 lack
    // the flag and stay open.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return r;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return r;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The folder changes before execv, so a relative program path is resolved against
        // options.cwd.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(127);
        for (const std::string& name : options.unset) ::unsetenv(name.c_str());
        for (const auto& [name, value] : options.set) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(path.c_str(), argv.data());
        // _exit skips the exit handlers and stream buffers that fork copied from the test program.
        _exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return r;
    }

    // Both pipes are drained together so that a program filling one of them never blocks.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    // End of file arrives only once no write end is open, which is why the parent closed its own
    // copies above.
    int open_pipes = 2;
    char buf[4096];
    while (open_pipes > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores entries with a negative descriptor, so the other pipe can go on
                // alone.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }

    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return r;
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

ProgramRun run_built(const std::string& name, const std::string& args) {
    return run_program(program_path(name), words(args));
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace qvtest
