// preview-render: loads a file the way the previews do, or renders the comparison
// canvas of an image pair offscreen, and writes the result as a PNG.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "AppearanceContext.h"
#include "LoadPreviewImage.h"
#include "PreviewBatchRender.h"
#include "PreviewCanvas.h"
#include "PreviewCanvasView.h"
#include "PreviewRenderOptions.h"
#include "PreviewZoom.h"
#include "WorkspaceTheme.h"

using namespace quorvane;

namespace {

// Loads on a worker thread, as the previews do: never on the thread of the window.
QImage loadOffMainThread(const std::string& path, int maxPixelSize, bool fullResolution, int pageIndex,
                         bool printResolution) {
    // The async policy forces a new thread; with the default policy the load could be deferred and
    // run inside get(), on the calling thread. get() blocks until the image is there, so callers
    // see a plain synchronous call, and an exception thrown by the load comes out here.
    return std::async(std::launch::async, loadPreviewImage, path, maxPixelSize, fullResolution, pageIndex,
                      printResolution)
        .get();
}

bool writePNG(const QImage& image, const std::string& path) {
    return image.save(QString::fromStdString(path), "PNG");
}

// This path creates no QApplication. A null image is the one sign of a failed load, so it is
// tested before the write, and the size is printed after the PNG has been saved.
int runLoad(const PreviewRenderOptions& o) {
    QImage image =
        loadOffMainThread(o.input, o.maxPixelSize, o.fullResolution, o.pageIndex, o.printResolution);
    if (image.isNull()) {
        std::fprintf(stderr, "preview-render: no image from %s\n", o.input.c_str());
        return 1;
    }
    if (!writePNG(image, o.output)) {
        std::fprintf(stderr, "preview-render: cannot write %s\n", o.output.c_str());
        return 1;
    }
    std::printf("%d %d\n", image.width(), image.height());
    return 0;
}

int runCanvas(const PreviewRenderOptions& o, int argc, char** argv) {
    // Both images load at full resolution, first page, so --max, --page and --print have no effect
    // on a canvas render.
    QImage original = loadOffMainThread(o.input, 0, true, 0, false);
    if (original.isNull()) {
        std::fprintf(stderr, "preview-render: no image from %s\n", o.input.c_str());
        return 1;
    }
    QImage compressed;
    // Without --compressed the second image stays null. PreviewZoom::comparing() is then false,
    // and the view gets no split even though o.comparing is true by default.
    if (o.compressed) {
        compressed = loadOffMainThread(*o.compressed, 0, true, 0, false);
        if (compressed.isNull()) {
            std::fprintf(stderr, "preview-render: no image from %s\n", o.compressed->c_str());
            return 1;
        }
    }

    // Offscreen, at the asked device pixel ratio: the canvas takes the ratio of the
    // window it is shown in, as it does on screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads both variables while the QApplication is constructed, so they must be set before
    // it. Seventeen significant digits carry a double through text unchanged.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(o.devicePixelRatio, 'g', 17));
    QApplication app(argc, argv);
    AppearanceContext::shared().setOverride(o.dark ? Appearance::Dark : Appearance::Light);

    // The model is filled before the view is built, because the view's initialiser reads
    // comparing(), which depends on both images and the wish set here.
    PreviewZoom zoom;
    zoom.setImage(original);
    zoom.setCompressed(compressed);
    zoom.setComparesWhenAvailable(o.comparing);
    zoom.setShowsExport(o.openedExport);
    PreviewCanvasView view{zoom.image(),       zoom.compressed(), zoom.comparing(),
                           zoom.showsExport(), std::nullopt,      &zoom};
    PreviewCanvas* canvas = view.makeCanvas(nullptr);
    canvas->resize(o.size);
    canvas->show();
    QApplication::processEvents();
    view.updateCanvas(*canvas);
    canvas->setDivider(o.divider);
    // The zoom comes after the resize, so that centre(), the default anchor, is read from the
    // final size.
    if (o.zoom) canvas->zoomTo(*o.zoom, o.zoomPoint.value_or(canvas->centre()));
    QApplication::processEvents();

    const double ratio = canvas->devicePixelRatioF();
    // The image is sized in device pixels: 801x600 points at ratio 1.5 give 1201.5, rounded to
    // 1202, by 900. Setting the ratio on the image lets painting go on in points.
    QImage out(QSize(qRound(o.size.width() * ratio), qRound(o.size.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    // The sheet's backdrop behind the canvas.
    out.fill(WorkspaceTheme::canvasBackground().resolve());
    // Passing DrawChildren alone leaves out DrawWindowBackground, so the widget's own background
    // does not cover the backdrop filled in above.
    canvas->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    // The canvas was made without a parent, so it is deleted here, while the model and the
    // application still exist.
    delete canvas;

    if (!writePNG(out, o.output)) {
        std::fprintf(stderr, "preview-render: cannot write %s\n", o.output.c_str());
        return 1;
    }
    std::printf("%d %d\n", out.width(), out.height());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = PreviewRenderOptions::parse(args, &error);
    if (!options) {
        std::fprintf(stderr, "preview-render: %s\n%s", error.c_str(), kPreviewRenderUsage);
        return 2;
    }
    if (options->mode == PreviewRenderOptions::Mode::load) return runLoad(*options);
    if (options->mode == PreviewRenderOptions::Mode::batch) return runBatchRender(*options, argc, argv);
    return runCanvas(*options, argc, argv);
}
