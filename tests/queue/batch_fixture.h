// A queue model over temporary files with a scripted batch runner, a fixed clock
// and a counting random source, for the batch-control, progress, replacement and
// batch-telemetry tests.
#ifndef QV_QUEUE_BATCH_FIXTURE_H
#define QV_QUEUE_BATCH_FIXTURE_H

#include <gtest/gtest.h>

#include <QJsonArray>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SettingsStore.h"
#include "VantoQueue.h"
#include "queue_fakes.h"
#include "test_files.h"

namespace qvtest {

// Builds small images, made-up results and a queue over temporary files, so that tests can play a
// batch step by step on one thread. A test queues files, starts a batch and gets back the recorded
// run, whose callbacks it then calls in place of the pipeline. Results are tied to queued images
// by their source path. Work that the queue posts to the main thread arrives only when the event
// loop is run, so the helpers drain it after a start or a worker call, while direct callbacks
// leave that to the test.
inline std::vector<uint8_t> smallPNG() {
    return png_bytes(gradient_rgba(8, 8), 8, 8);
}

// A written output.
inline quorvane::ExportResult output(quorvane::OutputFormat format, const std::string& destination,
                                     int64_t bytes, int64_t inputBytes,
                                     quorvane::ExportQuality quality = quorvane::ExportQuality::balanced) {
    quorvane::ExportResult e;
    e.format = format;
    e.destination = destination;
    e.bytes = bytes;
    e.inputBytes = inputBytes;
    e.quality = quality;
    return e;
}

// The source path doubles as the result's identifier, so tests find the result in the queue under
// the same string.
inline quorvane::VantoResult resultOf(const std::string& source,
                                      std::vector<quorvane::ExportResult> exports) {
    quorvane::VantoResult r;
    r.vantoID = source;
    r.exports = std::move(exports);
    return r;
}

class QueueBatchTest : public ::testing::Test {
  protected:
    void SetUp() override { makeQueue(); }

    // Virtual so that a derived fixture can swap collaborators; SetUp, not the constructor, makes
    // the first call, so an override takes effect. The queue gets pointers to the fixture's own
    // members.
    virtual quorvane::QueueServices services() {
        return quorvane::QueueServices{.clock = &clock,
                                       .random = &random,
                                       .import = &import,
                                       .batchRunner = &runner,
                                       .fileManager = &fileManager};
    }

    void makeQueue() {
        // Destroys the old queue before its successor is built on the same history folder and
        // store, so the two never overlap.
        queue.reset();
        queue = std::make_unique<quorvane::VantoQueue>(QString::fromStdString(historyFolder()), store,
                                                       services());
    }

    std::string historyFolder() const { return dir.file("history"); }

    std::string file(const std::string& name, const std::vector<uint8_t>& bytes = smallPNG()) {
        std::string path = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, bytes);
        return path;
    }

    // Creates the files (PNG content whatever the name says) and queues them.
    std::vector<std::string> queueFiles(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& n : names) paths.push_back(file(n));
        queue->importURLs(paths);
        EXPECT_TRUE(runUntil([&] { return !queue->importing(); }));
        std::vector<std::string> sources;
        // Reads the whole queue in its own order, so a second call also returns the sources queued
        // earlier.
        for (const quorvane::Vanto& v : queue->vantos()) sources.push_back(v.source);
        return sources;
    }

    // Starts a batch and lets its task reach the runner.
    ScriptedBatchRunner::Run* startBatch(uint32_t engineVersion = 7) {
        size_t before = runner.runs.size();
        queue->start(QVStrategy{}, std::string("/opt/engine/torvik"), engineVersion);
        drainEvents();
        if (runner.runs.size() != before + 1) return nullptr;
        return &runner.last();
    }

    // Plays one image of the batch: started, then its result.
    void deliver(ScriptedBatchRunner::Run& run, size_t index, const quorvane::VantoResult& result) {
        run.callbacks.onStart(run.request.vantos[index]);
        run.callbacks.onResult(index, result);
    }

    // Calls onExports from a worker thread, as the pipeline does, and lets the hop
    // arrive.
    void exportsFromWorker(ScriptedBatchRunner::Run& run, const std::string& url,
                           const std::vector<quorvane::ExportResult>& exports) {
        // The join ends the callback before the events are drained and keeps the captured
        // references alive while the thread uses them.
        std::thread([&] { run.callbacks.onExports(url, exports); }).join();
        drainEvents();
    }

    void documentFromWorker(ScriptedBatchRunner::Run& run, const std::string& url,
                            const quorvane::DocumentExportProgress& progress) {
        std::thread([&] { run.callbacks.onDocumentProgress(url, progress); }).join();
        drainEvents();
    }

    TempDir dir;
    quorvane::MemorySettingsStore store{QJsonObject{{"exportFormats", QJsonArray{"png"}}}};
    FixedClock clock;
    CountingRandom random;
    RecordingImport import;
    ScriptedBatchRunner runner;
    RecordingFileManager fileManager;
    // Declared last so that it is destroyed first, while the collaborators it points to still
    // exist.
    std::unique_ptr<quorvane::VantoQueue> queue;
};

}  // namespace qvtest

#endif
