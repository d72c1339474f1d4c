// Google Benchmark timings of the preview: decoding a 24-megapixel JPEG at full
// size and as a thumbnail, rasterising a PDF page, and the comparison canvas
// painting a split of two 24-megapixel images fitted, at 1:1 and at 8x on a
// 1200 x 800 point view at device pixel ratio 2. Run through `make bench` (or
// build/bin/bench_preview --benchmark_filter=...).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LoadPreviewImage.h"
#include "PreviewCanvas.h"
#include "PreviewCanvasView.h"
#include "PreviewZoom.h"
#include "qv_engine.h"

using namespace quorvane;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr QSize kView(1200, 800);

uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A photo-like picture: gradients with grain.
std::vector<uint8_t> photo(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const int noise = int(next(s) % 13) - 6;
            const int base[3] = {x * 200 / w + 20, y * 180 / h + 40, (x + y) * 120 / (w + h) + 60};
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(base[c] + noise, 0, 255));
            p[3] = 255;
        }
    return px;
}

struct Files {
    QTemporaryDir dir;
    std::string jpeg;
    std::string pdf;
    Files() {
        const auto px = photo(kWidth, kHeight);
        QVBuffer encoded = qv_encode_jpeg_rows(px.data(), kWidth, kHeight, size_t(kWidth) * 4, 85, false);
        jpeg = dir.filePath("photo.jpg").toStdString();
        if (FILE* f = std::fopen(jpeg.c_str(), "wb")) {
            std::fwrite(encoded.data, 1, encoded.size, f);
            std::fclose(f);
        }
        qv_free(encoded.data);
        pdf = dir.filePath("page.pdf").toStdString();
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setPageSize(QPageSize(QPageSize::Letter));
        QPainter painter(&writer);
        for (int i = 0; i < 60; ++i)
            painter.drawText(100, 200 + i * 100, QStringLiteral("Line %1 of the page").arg(i));
        painter.fillRect(QRect(500, 500, 2000, 1500), QColor(200, 40, 40));
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_LoadJPEGFull(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(loadPreviewImage(files().jpeg, 0, true, 0, false));
}
BENCHMARK(BM_LoadJPEGFull)->Unit(benchmark::kMillisecond);

void BM_LoadJPEGThumbnail(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(loadPreviewImage(files().jpeg, 256, false, 0, false));
}
BENCHMARK(BM_LoadJPEGThumbnail)->Unit(benchmark::kMillisecond);

void BM_LoadPDFPageFull(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(loadPreviewImage(files().pdf, 0, true, 0, false));
}
BENCHMARK(BM_LoadPDFPageFull)->Unit(benchmark::kMillisecond);

// Paints the split canvas into a device-sized image; the argument is the zoom in
// percent (0: fitted).
void BM_CanvasPaint(benchmark::State& state) {
    static const QImage original = loadPreviewImage(files().jpeg, 0, true, 0, false);
    static const QImage compressed = original.copy();
    PreviewZoom zoom;
    PreviewCanvasView view{original, compressed, true, false, QStringLiteral("JPEG"), &zoom};
    std::unique_ptr<PreviewCanvas> canvas(view.makeCanvas(nullptr));
    canvas->resize(kView);
    canvas->show();
    view.updateCanvas(*canvas);
    if (state.range(0) > 0) canvas->zoomTo(state.range(0) / 100.0, QPointF(300, 200));
    const double ratio = canvas->devicePixelRatioF();
    QImage target(kView * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    canvas->render(&target);  // the first paint builds the reductions
    for (auto _ : state) {
        canvas->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasPaint)->Arg(0)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();  // written before the clock runs
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
