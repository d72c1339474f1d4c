// The stand-in engine executable as the tests use it: a link to the built program
// in a test folder (a fresh path per test, so the process-wide capability cache
// starts empty for it), its control file, and the runs it logged.
#ifndef QV_TESTS_PIPELINE_ENGINE_FIXTURE_H
#define QV_TESTS_PIPELINE_ENGINE_FIXTURE_H

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// One run of the stand-in engine as it logged it.
struct EngineRun {
    std::vector<std::string> arguments;
    std::string workingFolder;
    std::vector<std::string> environment;
    std::vector<std::string> descriptors;  // "<n> <target>"
    bool leadsProcessGroup = false;
};

class TestEngine {
  public:
    // Places the engine at folder/name with the given control lines.
    TestEngine(const std::string& folder, const std::string& name,
               const std::vector<std::string>& control = {})
        : path_(folder + "/" + name) {
        if (symlink(QV_TEST_ENGINE_PATH, path_.c_str()) != 0)
            throw std::runtime_error("cannot link the test engine");
        setControl(control);
    }

    const std::string& path() const { return path_; }

    void setControl(const std::vector<std::string>& lines) const {
        std::ofstream out(path_ + ".control", std::ios::trunc);
        for (const auto& line : lines) out << line << "\n";
    }

    std::vector<EngineRun> runs() const {
        std::vector<EngineRun> all;
        std::ifstream in(path_ + ".log");
        std::string line;
        EngineRun run;
        while (std::getline(in, line)) {
            auto value = [&](size_t prefix) { return line.substr(prefix); };
            if (line == "run")
                run = EngineRun();
            else if (line.rfind("arg ", 0) == 0)
                run.arguments.push_back(value(4));
            else if (line.rfind("cwd ", 0) == 0)
                run.workingFolder = value(4);
            else if (line.rfind("env ", 0) == 0)
                run.environment.push_back(value(4));
            else if (line.rfind("fd ", 0) == 0)
                run.descriptors.push_back(value(3));
            else if (line.rfind("pgrp-leader ", 0) == 0)
                run.leadsProcessGroup = value(12) == "1";
            else if (line == "end")
                all.push_back(run);
        }
        return all;
    }

    // Runs whose first argument is `first` ("--job", a capability flag, ...).
    size_t count(const std::string& first) const {
        size_t n = 0;
        for (const auto& run : runs())
            if (!run.arguments.empty() && run.arguments[0] == first) ++n;
        return n;
    }

    // The pid the grandchild wrote, or -1.
    pid_t grandchild() const {
        std::ifstream in(path_ + ".grandchild");
        long pid = -1;
        in >> pid;
        return static_cast<pid_t>(pid);
    }

  private:
    std::string path_;
};

// The state letter of a process ("R", "S", "Z", ...), or "" when it is gone.
inline std::string processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return "";
    return text.substr(close + 2, 1);
}

// True when the process is gone or dead (a zombie of some other parent); waits a
// little for a kill that was just sent to take effect.
inline bool processEnded(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::string state = processState(pid);
        if (state.empty() || state == "Z" || state == "X") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Children of this process that have ended and were not reaped.
inline std::vector<pid_t> zombieChildren() {
    std::vector<pid_t> zombies;
    DIR* proc = opendir("/proc");
    if (!proc) return zombies;
    while (dirent* d = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atol(d->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state == "Z") zombies.push_back(pid);
    }
    closedir(proc);
    return zombies;
}

// Entries of folder whose names begin with prefix.
inline std::vector<std::string> entriesWithPrefix(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* d = readdir(dir))
        if (std::string(d->d_name).rfind(prefix, 0) == 0) names.push_back(d->d_name);
    closedir(dir);
    return names;
}

}  // namespace qvtest

#endif
