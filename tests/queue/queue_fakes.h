// The application object of the queue tests, fakes of the queue model's
// collaborators and a helper that runs the event loop until a condition holds.
#ifndef QV_QUEUE_FAKES_H
#define QV_QUEUE_FAKES_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Import.h"
#include "QueueServices.h"
#include "SourceFormatProbe.h"
#include "event_loop.h"

namespace qvtest {

// The application object whose event loop carries the queue model's main-thread
// work; created once, before the first test.
inline QCoreApplication& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "queue-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct QtApplicationEnvironment : ::testing::Environment {
    void SetUp() override { application(); }
};
inline const ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class FixedClock : public quorvane::Clock {
  public:
    double now() const override { return time; }
    uint64_t uptimeNanoseconds() const override { return uptime; }
    double time = 787000000.25;
    uint64_t uptime = 5000000000000ull;
};

class CountingRandom : public quorvane::RandomSource {
  public:
    QUuid newUUID() override {
        ++count;
        return QUuid(0x3F2504E0, 0x4F89, 0x41D3, 0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33,
                     static_cast<uchar>(count));
    }
    // Scripted draws first (each taken modulo the bound), then the last place.
    int64_t uniform(int64_t bound) override {
        bounds.push_back(bound);
        if (!draws.empty()) {
            int64_t d = draws.front();
            draws.erase(draws.begin());
            return bound > 0 ? d % bound : 0;
        }
        return bound > 0 ? bound - 1 : 0;
    }
    int count = 0;
    std::vector<int64_t> draws;
    std::vector<int64_t> bounds;
};

// A batch runner that only records what it is given; the test plays the pipeline
// by calling the callbacks.
class ScriptedBatchRunner : public quorvane::BatchRunner {
  public:
    struct Run : quorvane::RunningBatch {
        quorvane::BatchRequest request;
        quorvane::BatchCallbacks callbacks;
        std::function<void()> onFinished;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    std::shared_ptr<quorvane::RunningBatch> run(quorvane::BatchRequest request,
                                                quorvane::BatchCallbacks callbacks, quorvane::Executor&,
                                                std::function<void()> onFinished) override {
        auto r = std::make_shared<Run>();
        r->request = std::move(request);
        r->callbacks = std::move(callbacks);
        r->onFinished = std::move(onFinished);
        runs.push_back(r);
        return r;
    }
    Run& last() { return *runs.back(); }

    std::vector<std::shared_ptr<Run>> runs;
};

// A file manager that records what it was asked to show.
class RecordingFileManager : public quorvane::FileManager {
  public:
    void openFolder(const QString& path) override { opened.append(path); }
    void showFiles(const QStringList& paths) override { shown.append(paths); }
    QStringList opened;
    QList<QStringList> shown;
};

// The pipeline's import, recording every call; an import can be held at its start
// until the test releases it.
class RecordingImport : public quorvane::ImportService {
  public:
    quorvane::ImportResult importItems(const std::vector<std::string>& paths,
                                       const std::optional<std::string>& outputRoot) override {
        std::unique_lock<std::mutex> lock(mutex_);
        calls.push_back(paths);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
        lock.unlock();
        return quorvane::importItems(paths, outputRoot);
    }
    std::optional<quorvane::OutputFormat> commonSourceFormat(
        const std::vector<quorvane::Vanto>& vantos) override {
        return quorvane::commonSourceFormat(vantos);
    }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    std::vector<std::vector<std::string>> recordedCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int started_ = 0;
    std::vector<std::vector<std::string>> calls;
};

// An open panel that remembers its request and lets the test confirm or cancel.
class FakeOpenPanel : public quorvane::OpenPanel {
  public:
    void present(const quorvane::OpenPanelRequest& r,
                 std::function<void(const QStringList&)> onConfirm) override {
        request = r;
        confirm = std::move(onConfirm);
        ++presented;
    }
    std::optional<quorvane::OpenPanelRequest> request;
    std::function<void(const QStringList&)> confirm;
    int presented = 0;
};

}  // namespace qvtest

#endif
