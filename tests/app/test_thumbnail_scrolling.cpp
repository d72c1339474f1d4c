// A long queue of large photos in the real window: 400 hard links to one
// 24-megapixel JPEG, scrolled to the end and back while a stand-in batch posts a
// result for one image after another. The rows are rebuilt by every result; their
// thumbnails are decoded no more than two at a time, never on the main thread,
// each picture once, and the process stays under 1 GB at its peak.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FadingScrollView.h"
#include "QueueListView.h"
#include "SettingsStore.h"
#include "ThumbnailLoader.h"
#include "VantoQueue.h"
#include "WorkspaceWindow.h"
#include "queue_fakes.h"
#include "run_program.h"
#include "test_files.h"
#include "event_loop.h"

using namespace quorvane;

namespace {

// Importing and decoding hundreds of large photos on a loaded machine takes its time.
bool runUntil(const std::function<bool()>& done) {
    return qvtest::runUntil(done, std::chrono::seconds(120));
}

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kLinks = 400;
constexpr long kPeakLimitKB = 1024L * 1024;
// The thumbnail loader's pool: no more decodes at once.
constexpr int kPoolThreads = 2;
// Scroll steps to the end (and as many back), each this share of a page.
constexpr int kSteps = 60;

// The photo, made by cjpeg from a PPM written row by row, so that this process
// never holds its pixels.
void writePhoto(const std::string& path) {
    const std::string ppm = path + ".ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kPhotoWidth << ' ' << kPhotoHeight << "\n255\n";
        std::vector<char> row(static_cast<size_t>(kPhotoWidth) * 3);
        for (int y = 0; y < kPhotoHeight; ++y) {
            for (int x = 0; x < kPhotoWidth; ++x) {
                row[x * 3] = static_cast<char>(x * 255 / kPhotoWidth);
                row[x * 3 + 1] = static_cast<char>(y * 255 / kPhotoHeight);
                row[x * 3 + 2] = static_cast<char>(255 - x * 255 / kPhotoWidth);
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
    }
    const auto run = qvtest::run_program("/usr/bin/cjpeg", {"-quality", "85", "-outfile", path, ppm});
    std::filesystem::remove(ppm);
    ASSERT_EQ(0, run.status) << run.err;
}

long peakKB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    }
    if (f) std::fclose(f);
    return kb;
}

}  // namespace

TEST(ThumbnailScrolling, ALongQueueOfLargePhotosScrollsWithinMemoryWhileResultsArrive) {
    qvtest::TempDir dir;
    const std::string folder = dir.file("photos");
    std::filesystem::create_directories(folder);
    const std::string photo = dir.file("photo.jpg");
    writePhoto(photo);
    for (int i = 0; i < kLinks; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/photo-%03d.jpg", i);
        std::filesystem::create_hard_link(photo, folder + name);
    }

    MemorySettingsStore store;
    qvtest::ScriptedBatchRunner runner;
    VantoQueue queue(QString::fromStdString(dir.file("history")), store,
                     QueueServices{.batchRunner = &runner});
    WorkspaceWindow window(queue);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    queue.importURLs({folder});
    ASSERT_TRUE(runUntil([&] { return !queue.importing(); }));
    ASSERT_EQ(static_cast<size_t>(kLinks), queue.vantos().size());
    ASSERT_TRUE(runUntil([&] { return window.queueList()->rows().size() == static_cast<size_t>(kLinks); }));

    // The stand-in batch: a result for one image after another.
    queue.start(QVStrategy{}, std::nullopt, 1);
    qvtest::drainEvents();
    ASSERT_EQ(1u, runner.runs.size());
    auto& run = runner.last();
    size_t posted = 0;
    auto post = [&](size_t count) {
        for (size_t n = 0; n < count && posted < run.request.vantos.size(); ++n, ++posted) {
            const Vanto& v = run.request.vantos[posted];
            run.callbacks.onStart(v);
            VantoResult r;
            r.vantoID = v.source;
            ExportResult e;
            e.format = OutputFormat::png;
            e.destination = dir.file("out-" + std::to_string(posted) + ".png");
            e.bytes = 100;
            e.inputBytes = v.bytes;
            r.exports.push_back(e);
            run.callbacks.onResult(posted, r);
        }
    };

    QScrollBar* bar = window.queueList()->scrollView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    for (int i = 1; i <= kSteps; ++i) {
        bar->setValue(bar->maximum() * i / kSteps);
        post(kLinks / (2 * kSteps));
        for (int k = 0; k < 3; ++k) QApplication::processEvents();
    }
    for (int i = kSteps - 1; i >= 0; --i) {
        bar->setValue(bar->maximum() * i / kSteps);
        post(kLinks / (2 * kSteps));
        for (int k = 0; k < 3; ++k) QApplication::processEvents();
    }
    post(kLinks);
    ThumbnailLoader& loader = ThumbnailLoader::shared();
    ASSERT_TRUE(runUntil([&] { return loader.pending() == 0 && loader.running() == 0; }));

    const ThumbnailLoader::Stats stats = loader.stats();
    EXPECT_GT(stats.decodes, 0);
    EXPECT_EQ(kPoolThreads, ThumbnailLoader::kDecodeThreads);
    EXPECT_LE(stats.maxInFlight, kPoolThreads);
    EXPECT_EQ(0, stats.decodesOnMainThread);
    for (const auto& [key, count] : stats.decodesByKey) EXPECT_EQ(1, count) << key.toStdString();
    const long peak = peakKB();
    EXPECT_LT(peak, kPeakLimitKB);
    std::printf("thumbnails: %d decodes, %d dropped, %d from the cache, peak %ld MB\n", stats.decodes,
                stats.dropped, stats.cacheHits, peak / 1024);
    run.onFinished();
}
