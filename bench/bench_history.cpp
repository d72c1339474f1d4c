// Timings of the history: reading a folder of thousands of report files, and
// loading it into a queue and showing the history sheet over it (offscreen).
// Run build/bin/bench_history; the folder holds kReports valid reports.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "CompressionHistorySheet.h"
#include "HistoryRowColumn.h"
#include "HistoryStore.h"
#include "SettingsStore.h"
#include "VantoQueue.h"

using namespace quorvane;

namespace {

constexpr int kReports = 3000;

// A history folder of kReports reports with two formats each, made once.
const QString& historyFolder() {
    static QTemporaryDir dir;
    static const QString folder = [] {
        const QString path = dir.filePath(QStringLiteral("history"));
        for (int i = 0; i < kReports; ++i) {
            CompressionReport r = CompressionReport::create(QUuid::createUuid(), 700000000.0 - 60.0 * i, 12,
                                                            {OutputFormat::png, OutputFormat::webp},
                                                            ExportQuality::balanced, false);
            r.processed = 12;
            r.formats[0] = {OutputFormat::png, 12, 0, 1, 18'400'000, 5'230'000};
            r.formats[1] = {OutputFormat::webp, 12, 0, 0, 18'400'000, 2'950'000};
            if (!writeHistoryFile(path, r)) std::fprintf(stderr, "bench_history: cannot write %d\n", i);
        }
        return path;
    }();
    return folder;
}

void ReadHistoryFolder(benchmark::State& state) {
    const QString& folder = historyFolder();
    for (auto _ : state) {
        HistoryListing listing = readHistoryFolder(folder);
        benchmark::DoNotOptimize(listing.reports.data());
    }
    state.SetItemsProcessed(state.iterations() * kReports);
}
BENCHMARK(ReadHistoryFolder)->Unit(benchmark::kMillisecond);

void OpenHistorySheet(benchmark::State& state) {
    const QString& folder = historyFolder();
    MemorySettingsStore store;
    for (auto _ : state) {
        VantoQueue queue(folder, store);
        auto sheet = std::make_unique<CompressionHistorySheet>(queue, [] {});
        sheet->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(sheet->column()->builtRowCount());
    }
}
BENCHMARK(OpenHistorySheet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
