// The zoom model: its loading fields, the comparison switch's binding, the
// canvas's publishing step and the toolbar's actions.
#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PreviewCanvas.h"
#include "PreviewCanvasView.h"
#include "PreviewZoom.h"

using namespace quorvane;

namespace {

QImage solid(int w, int h, QRgb colour = 0xff336699) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Runs the publishing steps queued so far.
void runQueued() {
    QCoreApplication::sendPostedEvents();
}

// A model with a 400 x 400 canvas, shown offscreen (device pixel ratio 1), showing `image`.
struct Sheet {
    PreviewZoom zoom;
    std::unique_ptr<PreviewCanvas> canvas;

    explicit Sheet(QImage image, QSize size = QSize(400, 400)) {
        canvas.reset(PreviewCanvasView{{}, {}, false, false, {}, &zoom}.makeCanvas(nullptr));
        canvas->resize(size);
        canvas->show();
        show(std::move(image));
        runQueued();
    }
    void show(QImage image) {
        zoom.setImage(std::move(image));
        PreviewCanvasView{zoom.image(), zoom.compressed(), zoom.comparing(), zoom.showsExport(), {}, &zoom}
            .updateCanvas(*canvas);
    }
};

// The names of the published fields in the order they are assigned.
struct PublishLog {
    std::vector<std::string> writes;
    explicit PublishLog(PreviewZoom& zoom) {
        QObject::connect(&zoom, &PreviewZoom::scaleChanged, [this] { writes.push_back("scale"); });
        QObject::connect(&zoom, &PreviewZoom::canShrinkChanged, [this] { writes.push_back("canShrink"); });
        QObject::connect(&zoom, &PreviewZoom::canEnlargeChanged, [this] { writes.push_back("canEnlarge"); });
    }
};

}  // namespace

TEST(PreviewZoom, StartsEmptyAndNotifiesEveryAssignment) {
    PreviewZoom zoom;
    EXPECT_EQ(nullptr, zoom.canvas());
    EXPECT_FALSE(zoom.displayedPage().has_value());
    EXPECT_TRUE(zoom.image().isNull());
    EXPECT_TRUE(zoom.compressed().isNull());
    EXPECT_TRUE(zoom.comparesWhenAvailable());
    EXPECT_FALSE(zoom.loaded());
    EXPECT_FALSE(zoom.activeComparison().has_value());
    EXPECT_FALSE(zoom.pendingComparison().has_value());
    EXPECT_FALSE(zoom.showsExport());
    EXPECT_FALSE(zoom.exportError());
    EXPECT_FALSE(zoom.scale().has_value());
    EXPECT_FALSE(zoom.canShrink());
    EXPECT_FALSE(zoom.canEnlarge());
    EXPECT_FALSE(zoom.comparing());

    int changes = 0;
    QObject::connect(&zoom, &PreviewZoom::changed, [&] { ++changes; });
    zoom.setLoaded(false);
    zoom.setLoaded(false);
    zoom.setExportError(true);
    zoom.setPendingComparison(PreviewComparison{"/out/a.webp", OutputFormat::webp, {}});
    zoom.setDisplayedPage(PreviewPage{"/in/a.png", 0, false});  // not published
    EXPECT_EQ(4, changes);
}

TEST(PreviewZoom, ComparingNeedsTheWishAndBothImages) {
    PreviewZoom zoom;
    // The switch written on before the compressed image is there: the wish is kept,
    // the binding still reads off.
    zoom.setComparesWhenAvailable(false);
    zoom.setImage(solid(4, 4));
    zoom.setComparisonToggle(true);
    EXPECT_TRUE(zoom.comparesWhenAvailable());
    EXPECT_FALSE(zoom.comparing());
    EXPECT_FALSE(zoom.comparisonToggle(true));
    zoom.setCompressed(solid(4, 4));
    EXPECT_TRUE(zoom.comparing());
    EXPECT_TRUE(zoom.comparisonToggle(true));
    // A sheet that allows no comparison reads off whatever the model says.
    EXPECT_FALSE(zoom.comparisonToggle(false));
    // Writing changes the wish and nothing else.
    zoom.setComparisonToggle(false);
    EXPECT_FALSE(zoom.comparing());
    EXPECT_FALSE(zoom.image().isNull());
    EXPECT_FALSE(zoom.compressed().isNull());
    zoom.setImage(QImage());
    zoom.setComparisonToggle(true);
    EXPECT_FALSE(zoom.comparing());
}

TEST(PreviewZoom, PublishesScaleThenShrinkThenEnlargeAndNothingTwice) {
    PreviewZoom zoom;
    PublishLog log(zoom);
    std::unique_ptr<PreviewCanvas> canvas(
        PreviewCanvasView{{}, {}, false, false, {}, &zoom}.makeCanvas(nullptr));
    EXPECT_EQ(canvas.get(), zoom.canvas());
    canvas->resize(400, 400);
    canvas->show();
    runQueued();
    // A canvas without an image publishes no scale and both flags off: nothing to write.
    EXPECT_TRUE(log.writes.empty());
    EXPECT_FALSE(zoom.scale().has_value());

    zoom.setImage(solid(1000, 500));
    PreviewCanvasView{zoom.image(), {}, false, false, {}, &zoom}.updateCanvas(*canvas);
    // Published later, on its own turn, never inside the refresh.
    EXPECT_FALSE(zoom.scale().has_value());
    runQueued();
    EXPECT_EQ((std::vector<std::string>{"scale", "canShrink", "canEnlarge"}), log.writes);
    EXPECT_DOUBLE_EQ(0.4, *zoom.scale());
    EXPECT_TRUE(zoom.canShrink());
    EXPECT_TRUE(zoom.canEnlarge());

    // Refreshes that change nothing write nothing.
    log.writes.clear();
    canvas->refresh();
    canvas->refresh();
    runQueued();
    EXPECT_TRUE(log.writes.empty());

    // Only what changes is written: a zoom within the limits changes the scale alone.
    canvas->zoomTo(2, canvas->centre());
    runQueued();
    EXPECT_EQ((std::vector<std::string>{"scale"}), log.writes);

    // Back to no image: none and both flags off.
    log.writes.clear();
    zoom.setImage(QImage());
    PreviewCanvasView{zoom.image(), {}, false, false, {}, &zoom}.updateCanvas(*canvas);
    runQueued();
    EXPECT_EQ((std::vector<std::string>{"scale", "canShrink", "canEnlarge"}), log.writes);
    EXPECT_FALSE(zoom.scale().has_value());
    EXPECT_FALSE(zoom.canShrink());
    EXPECT_FALSE(zoom.canEnlarge());
}

TEST(PreviewZoom, TheFlagsFollowTheLimitsExactly) {
    // At the upper limit 8 (fit 0.4) zoom in is off; at the lower limit 0.05 zoom out.
    {
        Sheet sheet(solid(1000, 500));
        sheet.canvas->zoomTo(20, sheet.canvas->centre());
        runQueued();
        EXPECT_DOUBLE_EQ(8, *sheet.zoom.scale());
        EXPECT_FALSE(sheet.zoom.canEnlarge());
        EXPECT_TRUE(sheet.zoom.canShrink());
        sheet.canvas->zoomTo(0.01, sheet.canvas->centre());
        runQueued();
        EXPECT_DOUBLE_EQ(0.05, *sheet.zoom.scale());
        EXPECT_FALSE(sheet.zoom.canShrink());
        EXPECT_TRUE(sheet.zoom.canEnlarge());
    }
    // A 10 x 10 image fits at 40: the fit is the upper limit, nothing to enlarge.
    {
        Sheet sheet(solid(10, 10));
        EXPECT_DOUBLE_EQ(40, *sheet.zoom.scale());
        EXPECT_FALSE(sheet.zoom.canEnlarge());
        EXPECT_TRUE(sheet.zoom.canShrink());
    }
    // A 10000 x 10 image fits at 0.04: the fit is the lower limit, nothing to shrink.
    {
        Sheet sheet(solid(10000, 10));
        EXPECT_DOUBLE_EQ(0.04, *sheet.zoom.scale());
        EXPECT_FALSE(sheet.zoom.canShrink());
        EXPECT_TRUE(sheet.zoom.canEnlarge());
    }
}

TEST(PreviewZoom, ToolbarActionsZoomAboutTheCentre) {
    Sheet sheet(solid(1000, 500));
    PreviewCanvas& canvas = *sheet.canvas;
    // Zoom in at 7: within a factor 1.25 of the limit, it lands on 8 exactly.
    canvas.zoomTo(7, canvas.centre());
    canvas.setOffset(QPointF(30, -20));
    sheet.zoom.zoomIn();
    EXPECT_DOUBLE_EQ(8, canvas.scale());
    EXPECT_FALSE(canvas.fitting());
    // About the centre the offset scales with the zoom: 8 / 7.
    EXPECT_NEAR(30 * 8.0 / 7, canvas.offset().x(), 1e-9);
    EXPECT_NEAR(-20 * 8.0 / 7, canvas.offset().y(), 1e-9);
    runQueued();
    EXPECT_FALSE(sheet.zoom.canEnlarge());

    sheet.zoom.zoomOut();
    EXPECT_DOUBLE_EQ(8 * 0.8, canvas.scale());
    sheet.zoom.showActualSize();
    EXPECT_DOUBLE_EQ(1, canvas.scale());
    sheet.zoom.fitToWindow();
    EXPECT_TRUE(canvas.fitting());
    EXPECT_DOUBLE_EQ(0.4, canvas.scale());
    EXPECT_EQ(QPointF(0, 0), canvas.offset());
    runQueued();
    EXPECT_DOUBLE_EQ(0.4, *sheet.zoom.scale());
}

TEST(PreviewZoom, WithoutACanvasTheActionsDoNothing) {
    PreviewZoom zoom;
    zoom.zoomIn();
    zoom.zoomOut();
    zoom.showActualSize();
    zoom.fitToWindow();
    EXPECT_FALSE(zoom.scale().has_value());

    // A destroyed canvas unlinks itself.
    {
        std::unique_ptr<PreviewCanvas> canvas(
            PreviewCanvasView{{}, {}, false, false, {}, &zoom}.makeCanvas(nullptr));
        EXPECT_EQ(canvas.get(), zoom.canvas());
        canvas->refresh();  // leaves a publishing step queued behind it
    }
    EXPECT_EQ(nullptr, zoom.canvas());
    zoom.zoomIn();
    zoom.fitToWindow();
    runQueued();
    EXPECT_FALSE(zoom.scale().has_value());
}
