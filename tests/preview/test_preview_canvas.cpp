// The comparison canvas: its geometry, what an update shows, its input (wheel,
// precise deltas, pinch, pan, divider), its cursors, accessibility and drawing.
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "PreviewCanvas.h"
#include "PreviewCanvasGeometry.h"
#include "PreviewCanvasView.h"
#include "PreviewZoom.h"
#include "kit_test_support.h"

using namespace quorvane;
using G = PreviewCanvasGeometry;

namespace {

QImage solid(int w, int h, QRgb colour = 0xff336699) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

void runQueued() {
    QCoreApplication::sendPostedEvents();
}

// A shown 400 x 400 canvas (offscreen: device pixel ratio 1) with a model.
struct Fixture {
    PreviewZoom zoom;
    std::unique_ptr<PreviewCanvas> canvas;

    explicit Fixture(QImage image = {}, QImage compressed = {}, QSize size = QSize(400, 400)) {
        canvas.reset(PreviewCanvasView{{}, {}, false, false, {}, &zoom}.makeCanvas(nullptr));
        canvas->resize(size);
        canvas->show();
        set(std::move(image), std::move(compressed));
    }
    void set(QImage image, QImage compressed, std::optional<QString> label = std::nullopt) {
        zoom.setImage(std::move(image));
        zoom.setCompressed(std::move(compressed));
        PreviewCanvasView{zoom.image(), zoom.compressed(), zoom.comparing(), zoom.showsExport(), label, &zoom}
            .updateCanvas(*canvas);
        runQueued();
    }
};

// The image pixel under a view point, for a canvas showing an image of `pixels`.
QPointF imagePointUnder(const PreviewCanvas& canvas, QPointF p) {
    const QRectF r = canvas.imageRect();
    return {(p.x() - r.left()) / r.width() * canvas.image().width(),
            (p.y() - r.top()) / r.height() * canvas.image().height()};
}

// The view point where an image pixel is now shown.
QPointF viewPointOf(const PreviewCanvas& canvas, QPointF imagePoint) {
    const QRectF r = canvas.imageRect();
    return {r.left() + imagePoint.x() / canvas.image().width() * r.width(),
            r.top() + imagePoint.y() / canvas.image().height() * r.height()};
}

void sendWheel(QWidget* w, QPointF at, QPoint pixelDelta, QPoint angleDelta,
               Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    QWheelEvent event(at, w->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(w, &event);
}

void sendPinch(QWidget* w, QPointF at, double value) {
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              w->mapToGlobal(at), value, QPointF());
    QApplication::sendEvent(w, &event);
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void press(QWidget* w, QPointF at) {
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void drag(QWidget* w, QPointF at) {
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void hover(QWidget* w, QPointF at) {
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
void release(QWidget* w, QPointF at) {
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

Qt::CursorShape cursorOf(const QWidget& w) {
    return w.testAttribute(Qt::WA_SetCursor) ? w.cursor().shape() : Qt::ArrowCursor;
}

}  // namespace

TEST(PreviewCanvasGeometry, FitDisplayAndLimits) {
    // A 1000 x 500 image in a 400 x 400 view at ratio 2: fit min(800/1000, 800/500).
    const QSize image(1000, 500);
    EXPECT_DOUBLE_EQ(0.8, G::fitScale(QSizeF(400, 400), image, 2));
    EXPECT_EQ(QSizeF(400, 200), G::displayedSize(0.8, image, 2));
    // Without a window the ratio is 1: fit 0.4, the same 400 x 200 points.
    EXPECT_DOUBLE_EQ(0.4, G::fitScale(QSizeF(400, 400), image, 1));
    EXPECT_EQ(QSizeF(400, 200), G::displayedSize(0.4, image, 1));
    EXPECT_DOUBLE_EQ(0.05, G::lowerZoomLimit(0.8));
    EXPECT_DOUBLE_EQ(8, G::upperZoomLimit(0.8));
    EXPECT_DOUBLE_EQ(8, G::clampedScale(20, 0.8));
    EXPECT_DOUBLE_EQ(0.05, G::clampedScale(0.01, 0.8));
    EXPECT_DOUBLE_EQ(1, G::clampedScale(1, 0.8));
    EXPECT_DOUBLE_EQ(40, G::clampedScale(100, 40));
    EXPECT_DOUBLE_EQ(0.01, G::clampedScale(0.001, 0.01));
    EXPECT_DOUBLE_EQ(8, G::clampedScale(INFINITY, 0.8));
    EXPECT_DOUBLE_EQ(0.05, G::clampedScale(NAN, 0.8));
    // No image or no room: fit 1, nothing displayed; no division by a zero side.
    EXPECT_DOUBLE_EQ(1, G::fitScale(QSizeF(400, 400), QSize(), 2));
    EXPECT_DOUBLE_EQ(1, G::fitScale(QSizeF(400, 400), QSize(0, 10), 2));
    EXPECT_DOUBLE_EQ(1, G::fitScale(QSizeF(0, 400), image, 2));
    EXPECT_DOUBLE_EQ(1, G::fitScale(QSizeF(400, -1), image, 2));
    EXPECT_EQ(QSizeF(0, 0), G::displayedSize(3, QSize(), 2));
    // A ratio that is no ratio counts as 1.
    EXPECT_DOUBLE_EQ(0.4, G::fitScale(QSizeF(400, 400), image, 0));
    EXPECT_DOUBLE_EQ(0.4, G::fitScale(QSizeF(400, 400), image, NAN));
}

TEST(PreviewCanvasGeometry, OffsetClampAndZoomAboutAPoint) {
    const QRectF bounds(0, 0, 400, 400);
    // Smaller than the view: centred; larger: its edge meets the view's edge.
    EXPECT_EQ(QPointF(0, 0), G::clampedOffset(QPointF(50, -30), QSizeF(300, 200), bounds.size()));
    EXPECT_EQ(QPointF(100, 0), G::clampedOffset(QPointF(150, 30), QSizeF(600, 300), bounds.size()));
    EXPECT_EQ(QPointF(-100, -50), G::clampedOffset(QPointF(-150, -80), QSizeF(600, 500), bounds.size()));
    // About the centre the offset scales by new / old; (0, 0) stays.
    EXPECT_EQ(QPointF(0, 0), G::zoomedOffset(QPointF(0, 0), bounds.center(), bounds, 1, 2));
    EXPECT_EQ(QPointF(20, -10), G::zoomedOffset(QPointF(10, -5), bounds.center(), bounds, 1, 2));
    // About another point the image point under it stays: a = (-100, -100).
    EXPECT_EQ(QPointF(-100 + 100 * 1.5, -100 + 100 * 1.5),
              G::zoomedOffset(QPointF(0, 0), QPointF(100, 100), bounds, 2, 3));
    // The drawn offset is the stored one moved by the rounding of the origin.
    const QRectF drawn = G::imageRect(bounds, QSizeF(100, 100), QPointF(10.3, -4.6), 1);
    EXPECT_EQ(QPointF(10, -5), G::drawnOffset(bounds, drawn));
    // No old scale to scale from.
    EXPECT_EQ(QPointF(0, 0), G::zoomedOffset(QPointF(40, 40), QPointF(100, 100), bounds, 0, 3));
}

TEST(PreviewCanvasGeometry, RepeatedZoomsKeepThePointWithinHalfADevicePixel) {
    // Zooming from where the image is drawn: the point under the pointer never
    // drifts by more than half a device pixel, however many steps are taken.
    const QRectF bounds(0, 0, 401, 333);
    const QSize pixels(3001, 1999);
    const QPointF at(97.3, 211.9);
    for (double ratio : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        double scale = 1;
        QPointF offset(13.7, -8.2);
        for (int step = 0; step < 40; ++step) {
            const QRectF before = G::imageRect(bounds, G::displayedSize(scale, pixels, ratio), offset, ratio);
            const QPointF under((at.x() - before.left()) / before.width(),
                                (at.y() - before.top()) / before.height());
            const double next = G::clampedScale(scale * (step % 3 == 2 ? 0.8 : 1.1),
                                                G::fitScale(bounds.size(), pixels, ratio));
            offset = G::zoomedOffset(G::drawnOffset(bounds, before), at, bounds, scale, next);
            scale = next;
            const QRectF after = G::imageRect(bounds, G::displayedSize(scale, pixels, ratio), offset, ratio);
            const QPointF now(after.left() + under.x() * after.width(),
                              after.top() + under.y() * after.height());
            EXPECT_LE(std::abs(now.x() - at.x()) * ratio, 0.5 + 1e-9) << step;
            EXPECT_LE(std::abs(now.y() - at.y()) * ratio, 0.5 + 1e-9) << step;
        }
    }
}

TEST(PreviewCanvasGeometry, TheImageRectangleStartsOnADevicePixel) {
    for (double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        const QRectF r =
            G::imageRect(QRectF(0, 0, 401, 333), QSizeF(123.3, 77.7), QPointF(0.37, -5.21), ratio);
        EXPECT_NEAR(0, std::remainder(r.left() * ratio, 1.0), 1e-9);
        EXPECT_NEAR(0, std::remainder(r.top() * ratio, 1.0), 1e-9);
        EXPECT_EQ(QSizeF(123.3, 77.7), r.size());
        const double x0 = 200.5 - 123.3 / 2 + 0.37;
        EXPECT_LE(std::abs(r.left() - x0), 0.5 / ratio + 1e-12);
    }
    // Halves round away from zero: x0 = 0.25 at ratio 2 is device pixel 0.5 -> 1.
    EXPECT_DOUBLE_EQ(0.5, G::imageRect(QRectF(0, 0, 10, 10), QSizeF(9.5, 10), QPointF(0, 0), 2).left());
    EXPECT_DOUBLE_EQ(-0.5, G::imageRect(QRectF(0, 0, 10, 10), QSizeF(10.5, 10), QPointF(0, 0), 2).left());
}

TEST(PreviewCanvasGeometry, ScrollFactors) {
    const struct {
        double delta;
        bool precise;
        double factor;
    } cases[] = {
        {3, false, 1.25},
        {1, false, 1.25},
        {-1, false, 1 / 1.25},
        {-0.5, false, std::pow(1.25, -0.5)},
        {0.125, false, std::pow(1.25, 0.125)},
        {40, true, std::pow(1.012, 18)},
        {-40, true, std::pow(1.012, -18)},
        {5, true, std::pow(1.012, 5)},
        {0, true, 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.factor, G::scrollFactor(c.delta, c.precise)) << c.delta;
}

TEST(PreviewCanvasGeometry, DividerAndOverlay) {
    const QRectF bounds(0, 0, 400, 300);
    EXPECT_DOUBLE_EQ(200, G::dividerX(bounds, 0.5, 1));
    // On a device pixel boundary at any ratio.
    EXPECT_DOUBLE_EQ(std::round(133.3333 * 1.5) / 1.5, G::dividerX(QRectF(0, 0, 400, 300), 1.0 / 3, 1.5));
    EXPECT_TRUE(G::grabsDivider(216, 200));
    EXPECT_TRUE(G::grabsDivider(184, 200));
    EXPECT_FALSE(G::grabsDivider(216.5, 200));
    EXPECT_FALSE(G::grabsDivider(183.5, 200));
    // Dragged past either edge it pins; no width leaves it where it was.
    EXPECT_DOUBLE_EQ(0, G::dividerAt(-50, bounds, 0.5));
    EXPECT_DOUBLE_EQ(1, G::dividerAt(999, bounds, 0.5));
    EXPECT_DOUBLE_EQ(0.25, G::dividerAt(100, bounds, 0.5));
    EXPECT_DOUBLE_EQ(0.7, G::dividerAt(100, QRectF(0, 0, 0, 300), 0.7));
    // Lines cover whole device pixels: an odd device width is centred on a column.
    EXPECT_DOUBLE_EQ(200.5, G::crispLineCentre(200, 1, 1));
    EXPECT_DOUBLE_EQ(200.5, G::crispLineCentre(200, 3, 1));
    EXPECT_DOUBLE_EQ(200, G::crispLineCentre(200, 1, 2));
    EXPECT_DOUBLE_EQ(200, G::crispLineCentre(200, 3, 2));
    EXPECT_DOUBLE_EQ(200, G::crispLineCentre(200, 1, 1.5));
    EXPECT_DOUBLE_EQ(200 + 0.5 / 3, G::crispLineCentre(200, 1, 3));
    EXPECT_EQ(QRectF(184, 0, 32, 300), G::dividerStrip(bounds, 200));
    EXPECT_EQ(QRectF(0, 0, 20, 300), G::dividerStrip(bounds, 4));
    // The pill needs dividerX - minX > text + 30: never within 30 points of the left.
    EXPECT_FALSE(G::showsLabelPill(bounds, 30, 0));
    EXPECT_TRUE(G::showsLabelPill(bounds, 30.5, 0));
    EXPECT_FALSE(G::showsLabelPill(bounds, 52, 22));
    EXPECT_TRUE(G::showsLabelPill(bounds, 52.5, 22));
    EXPECT_EQ(QRectF(8, 8, 38, 24), G::labelPill(bounds, 22));
    EXPECT_EQ(QRectF(186, 136, 28, 28), G::handleDisc(bounds, 200));
    EXPECT_EQ(QRectF(188, 144, 12, 12), G::leftChevron(bounds, 200));
    EXPECT_EQ(QRectF(200, 144, 12, 12), G::rightChevron(bounds, 200));
    // Magnified or 1:1 is drawn pixelated, reduced is drawn smooth.
    EXPECT_TRUE(G::drawsPixelated(QSizeF(500, 250), QSize(1000, 500), 2));
    EXPECT_FALSE(G::drawsPixelated(QSizeF(499.9, 250), QSize(1000, 500), 2));
    EXPECT_TRUE(G::drawsPixelated(QSizeF(2000, 1000), QSize(1000, 500), 1));
}

TEST(PreviewCanvas, WhatAnUpdateShows) {
    const QImage original = solid(100, 50, 0xffff0000);
    const QImage compressed = solid(100, 50, 0xff0000ff);
    const struct {
        bool hasOriginal, hasCompressed, comparing, openedExport;
        int shown;    // 0 none, 1 original, 2 compressed
        bool second;  // compressed as the second image
    } cases[] = {
        {true, true, true, false, 1, true},   {true, true, true, true, 1, true},
        {true, true, false, true, 2, false},  {true, true, false, false, 1, false},
        {true, false, false, true, 1, false}, {false, true, false, false, 2, false},
        {false, true, true, false, 2, true},  {false, false, false, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasOriginal << c.hasCompressed << c.comparing << c.openedExport);
        PreviewCanvas canvas;
        PreviewCanvasView{c.hasOriginal ? original : QImage(),
                          c.hasCompressed ? compressed : QImage(),
                          c.comparing,
                          c.openedExport,
                          std::nullopt,
                          nullptr}
            .updateCanvas(canvas);
        const QImage expected = c.shown == 0 ? QImage() : c.shown == 1 ? original : compressed;
        EXPECT_EQ(expected.cacheKey(), canvas.image().cacheKey());
        EXPECT_EQ(c.second ? compressed.cacheKey() : 0, canvas.compressed().cacheKey());
    }
}

TEST(PreviewCanvas, UpdatesByIdentityKeepOrResetTheZoom) {
    Fixture f(solid(1000, 500));
    PreviewCanvas& canvas = *f.canvas;
    EXPECT_TRUE(canvas.fitting());
    EXPECT_DOUBLE_EQ(0.4, canvas.scale());

    // The same objects, flag and label change nothing at all: not even the clamp
    // of an offset set out of range runs.
    canvas.zoomTo(2, QPointF(100, 100));
    canvas.setOffset(QPointF(5000, 5000));
    runQueued();
    int writes = 0;
    QObject::connect(&f.zoom, &PreviewZoom::changed, [&] { ++writes; });
    PreviewCanvasView{f.zoom.image(), QImage(), false, false, std::nullopt, &f.zoom}.updateCanvas(canvas);
    runQueued();
    EXPECT_EQ(QPointF(5000, 5000), canvas.offset());
    EXPECT_EQ(0, writes);

    // Another image in its place keeps the zoom and the pan (clamped again).
    canvas.setOffset(QPointF(120, 40));
    const QImage next = solid(1000, 500, 0xff00ff00);
    PreviewCanvasView{next, QImage(), false, false, std::nullopt, &f.zoom}.updateCanvas(canvas);
    EXPECT_DOUBLE_EQ(2, canvas.scale());
    EXPECT_FALSE(canvas.fitting());
    EXPECT_EQ(QPointF(120, 40), canvas.offset());

    // An image after none starts fitted and centred.
    PreviewCanvasView{QImage(), QImage(), false, false, std::nullopt, &f.zoom}.updateCanvas(canvas);
    PreviewCanvasView{next, QImage(), false, false, std::nullopt, &f.zoom}.updateCanvas(canvas);
    EXPECT_TRUE(canvas.fitting());
    EXPECT_DOUBLE_EQ(0.4, canvas.scale());
    EXPECT_EQ(QPointF(0, 0), canvas.offset());

    // A narrower image than the view is centred on that axis after a refresh.
    canvas.setOffset(QPointF(77, 0));
    canvas.refresh();
    EXPECT_DOUBLE_EQ(0, canvas.offset().x());
}

TEST(PreviewCanvas, AccessibleAsAnImageWithItsLabel) {
    Fixture f(solid(100, 50), solid(100, 50));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.canvas.get());
    ASSERT_NE(nullptr, accessible);
    EXPECT_EQ(QAccessible::Graphic, accessible->role());
    EXPECT_EQ(QStringLiteral("图像预览"), accessible->text(QAccessible::Name));
    f.set(f.zoom.image(), f.zoom.compressed(), QStringLiteral("WebP"));
    EXPECT_EQ(QStringLiteral("图像预览，原图与WebP对比"), accessible->text(QAccessible::Name));
    f.zoom.setComparesWhenAvailable(false);
    PreviewCanvasView{f.zoom.image(), f.zoom.compressed(),    f.zoom.comparing(),
                      false,          QStringLiteral("WebP"), &f.zoom}
        .updateCanvas(*f.canvas);
    EXPECT_EQ(QStringLiteral("图像预览"), accessible->text(QAccessible::Name));
}

TEST(PreviewCanvas, WheelAndPinchKeepThePointUnderThePointer) {
    Fixture f(solid(1000, 500));
    PreviewCanvas& canvas = *f.canvas;
    canvas.zoomTo(1, canvas.centre());
    const QPointF at(100, 150);
    struct Step {
        const char* what;
        std::function<void()> send;
        double factor;
    };
    const Step steps[] = {
        {"wheel notch up", [&] { sendWheel(&canvas, at, QPoint(), QPoint(0, 120)); }, 1.25},
        {"three notches at once", [&] { sendWheel(&canvas, at, QPoint(), QPoint(0, 360)); }, 1.25},
        {"wheel notch down", [&] { sendWheel(&canvas, at, QPoint(), QPoint(0, -120)); }, 1 / 1.25},
        {"half a notch down", [&] { sendWheel(&canvas, at, QPoint(), QPoint(0, -60)); },
         std::pow(1.25, -0.5)},
        {"precise 5", [&] { sendWheel(&canvas, at, QPoint(0, 5), QPoint(0, 15)); }, std::pow(1.012, 5)},
        {"precise 40", [&] { sendWheel(&canvas, at, QPoint(0, 40), QPoint(0, 120)); }, std::pow(1.012, 18)},
        {"pinch out", [&] { sendPinch(&canvas, at, 0.1); }, 1.1},
        {"pinch in", [&] { sendPinch(&canvas, at, -0.2); }, 0.8},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const double before = canvas.scale();
        const QPointF under = imagePointUnder(canvas, at);
        step.send();
        EXPECT_NEAR(before * step.factor, canvas.scale(), 1e-9);
        const QPointF now = viewPointOf(canvas, under);
        EXPECT_LE(std::abs(now.x() - at.x()), 0.5);
        EXPECT_LE(std::abs(now.y() - at.y()), 0.5);
    }
    EXPECT_FALSE(canvas.fitting());
}

TEST(PreviewCanvas, MomentumZeroAndSidewaysScrollsChangeNothing) {
    Fixture f(solid(1000, 500));
    PreviewCanvas& canvas = *f.canvas;
    sendWheel(&canvas, QPointF(50, 50), QPoint(0, 30), QPoint(0, 90), Qt::ScrollMomentum);
    sendWheel(&canvas, QPointF(50, 50), QPoint(), QPoint(0, 0));
    sendWheel(&canvas, QPointF(50, 50), QPoint(), QPoint(120, 0));
    sendWheel(&canvas, QPointF(50, 50), QPoint(30, 0), QPoint(90, 0));
    EXPECT_TRUE(canvas.fitting());
    EXPECT_DOUBLE_EQ(0.4, canvas.scale());

    // Without an image nothing zooms.
    Fixture empty;
    sendWheel(empty.canvas.get(), QPointF(50, 50), QPoint(), QPoint(0, 120));
    sendPinch(empty.canvas.get(), QPointF(50, 50), 0.5);
    EXPECT_DOUBLE_EQ(1, empty.canvas->scale());
    EXPECT_TRUE(empty.canvas->fitting());
}

TEST(PreviewCanvas, DragPansOnlyAnImageLargerThanTheView) {
    Fixture f(solid(1000, 500));
    PreviewCanvas& canvas = *f.canvas;
    // Fitted (400 x 200) the image does not overflow: no pan, arrow cursor.
    press(&canvas, QPointF(200, 200));
    EXPECT_FALSE(canvas.isPanning());
    drag(&canvas, QPointF(250, 260));
    release(&canvas, QPointF(250, 260));
    EXPECT_EQ(QPointF(0, 0), canvas.offset());
    EXPECT_EQ(Qt::ArrowCursor, cursorOf(canvas));

    // At 1:1 (1000 x 500) it overflows: open hand on hover, closed hand while
    // panning, the offset follows the pointer up to the edges.
    canvas.zoomTo(1, canvas.centre());
    hover(&canvas, QPointF(100, 100));
    EXPECT_EQ(Qt::OpenHandCursor, cursorOf(canvas));
    press(&canvas, QPointF(100, 100));
    EXPECT_TRUE(canvas.isPanning());
    EXPECT_EQ(Qt::ClosedHandCursor, cursorOf(canvas));
    drag(&canvas, QPointF(130, 90));
    EXPECT_EQ(QPointF(30, -10), canvas.offset());
    drag(&canvas, QPointF(900, 900));
    EXPECT_EQ(QPointF(300, 50), canvas.offset());
    release(&canvas, QPointF(900, 900));
    EXPECT_FALSE(canvas.isPanning());
    EXPECT_EQ(QPointF(300, 50), canvas.offset());
}

TEST(PreviewCanvas, TheDividerIsGrabbedWithinSixteenPoints) {
    Fixture f(solid(100, 100, 0xffff0000), solid(100, 100, 0xff0000ff));
    PreviewCanvas& canvas = *f.canvas;
    ASSERT_TRUE(canvas.comparing());
    EXPECT_DOUBLE_EQ(200, canvas.dividerX());
    hover(&canvas, QPointF(210, 50));
    EXPECT_EQ(Qt::SplitHCursor, cursorOf(canvas));
    hover(&canvas, QPointF(250, 50));
    EXPECT_EQ(Qt::ArrowCursor, cursorOf(canvas));

    // 16.5 points away: no grab, and no pan (the image fits).
    press(&canvas, QPointF(216.5, 50));
    EXPECT_FALSE(canvas.isDraggingDivider());
    EXPECT_FALSE(canvas.isPanning());
    release(&canvas, QPointF(216.5, 50));

    // Exactly 16 points away: grabbed; dragging moves it and pins it at the edges.
    press(&canvas, QPointF(216, 50));
    EXPECT_TRUE(canvas.isDraggingDivider());
    EXPECT_EQ(Qt::SplitHCursor, cursorOf(canvas));
    drag(&canvas, QPointF(100, 70));
    EXPECT_DOUBLE_EQ(0.25, canvas.divider());
    drag(&canvas, QPointF(-40, 70));
    EXPECT_DOUBLE_EQ(0, canvas.divider());
    drag(&canvas, QPointF(900, 70));
    EXPECT_DOUBLE_EQ(1, canvas.divider());
    release(&canvas, QPointF(900, 70));
    EXPECT_FALSE(canvas.isDraggingDivider());

    // With an overflowing image the divider strip still wins over the open hand.
    canvas.setDivider(0.5);
    canvas.zoomTo(8, canvas.centre());
    hover(&canvas, QPointF(205, 50));
    EXPECT_EQ(Qt::SplitHCursor, cursorOf(canvas));
    hover(&canvas, QPointF(300, 50));
    EXPECT_EQ(Qt::OpenHandCursor, cursorOf(canvas));
}

TEST(PreviewCanvas, AGestureEndsWhenTheCanvasGoesAway) {
    // Destroyed mid-pan: no override cursor is left, nor a cursor on the window.
    QWidget window;
    window.resize(400, 400);
    PreviewZoom zoom;
    auto* canvas = PreviewCanvasView{{}, {}, false, false, {}, &zoom}.makeCanvas(&window);
    canvas->resize(400, 400);
    window.show();
    PreviewCanvasView{solid(1000, 500), {}, false, false, {}, &zoom}.updateCanvas(*canvas);
    canvas->zoomTo(1, canvas->centre());
    press(canvas, QPointF(100, 100));
    ASSERT_TRUE(canvas->isPanning());
    delete canvas;
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(Qt::ArrowCursor, cursorOf(window));
    EXPECT_EQ(nullptr, zoom.canvas());

    // Hidden mid-drag: the drag ends and the cursor returns to the region's.
    Fixture f(solid(1000, 500), solid(1000, 500));
    press(f.canvas.get(), QPointF(200, 100));
    ASSERT_TRUE(f.canvas->isDraggingDivider());
    f.canvas->hide();
    EXPECT_FALSE(f.canvas->isDraggingDivider());
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}

TEST(PreviewCanvas, DrawsTheSplitWithItsOverlay) {
    Fixture f(solid(400, 400, 0xffff0000), solid(200, 200, 0xff0000ff));
    const QImage shot = qvtest::grabWidget(*f.canvas);
    // Red left of the divider's halo, blue right of it (the smaller compressed image
    // is stretched into the original's rectangle).
    EXPECT_EQ(QColor(255, 0, 0), qvtest::pixelAt(shot, 197, 300));
    EXPECT_EQ(QColor(0, 0, 255), qvtest::pixelAt(shot, 202, 300));
    // The white line in the middle of its halo.
    EXPECT_EQ(QColor(255, 255, 255), qvtest::pixelAt(shot, 200, 300));
    // The handle disc at the view's middle, the pill in the top left corner.
    EXPECT_EQ(QColor(255, 255, 255), qvtest::pixelAt(shot, 190, 200));
    EXPECT_EQ(QColor(255, 255, 255), qvtest::pixelAt(shot, 12, 20));

    // With the divider 30 points from the left there is no pill.
    f.canvas->setDivider(30.0 / 400);
    const QImage narrow = qvtest::grabWidget(*f.canvas);
    EXPECT_EQ(QColor(255, 0, 0), qvtest::pixelAt(narrow, 12, 20));
    // At 0 the whole image area shows the compressed image.
    f.canvas->setDivider(0);
    EXPECT_EQ(QColor(0, 0, 255), qvtest::pixelAt(qvtest::grabWidget(*f.canvas), 40, 300));

    // Without an image nothing is drawn at all.
    Fixture empty;
    EXPECT_EQ(0, qvtest::pixelAt(qvtest::grabWidget(*empty.canvas), 200, 200).alpha());
}
