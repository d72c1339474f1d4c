// Helpers of the one-instance tests: a private runtime folder for the test
// program and its children, and the event loop turned while work runs on
// another thread (a sender blocks, the server answers from the event loop).
#ifndef QV_INSTANCE_FIXTURE_H
#define QV_INSTANCE_FIXTURE_H

#include <QApplication>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>

#include <sys/stat.h>

#include "test_files.h"

namespace qvtest {

// $XDG_RUNTIME_DIR of this test (and of the programs it starts) in a TempDir.
class PrivateRuntime {
  public:
    PrivateRuntime() {
        const std::string runtime = dir_.file("run");
        ::mkdir(runtime.c_str(), 0700);
        previous_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        path_ = runtime;
    }
    ~PrivateRuntime() {
        if (previous_.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

  private:
    TempDir dir_;
    std::string path_;
    std::string previous_;
};

// Runs work on a thread of its own and turns the event loop until it is done. A
// generous limit keeps a broken test from hanging; it is no speed goal.
template <typename T>
T whileEventsRun(std::function<T()> work) {
    auto result = std::async(std::launch::async, std::move(work));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > limit) break;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return result.get();
}

inline bool turnEventsUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace qvtest

#endif
