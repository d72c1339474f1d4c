/*
 * Holds the preview's state and announces each write, storing the value before the signals go out
 * so that a slot reading the model sees the new one. The zoom actions keep no state here: they act
 * on the linked canvas, and the resulting scale and limits come back through the publish
 * functions. The canvas is held by a QPointer, which turns null when the canvas is destroyed, so
 * every action tests it first.
 */
#include "PreviewZoom.h"

#include "PreviewCanvas.h"

namespace quorvane {

PreviewZoom::PreviewZoom(QObject* parent) : QObject(parent) {}

PreviewZoom::~PreviewZoom() = default;

PreviewCanvas* PreviewZoom::canvas() const {
    return canvas_.data();
}

void PreviewZoom::setCanvas(PreviewCanvas* canvas) {
    canvas_ = canvas;
}

void PreviewZoom::setImage(QImage image) {
    image_ = std::move(image);
    emit imageChanged();
    emit changed();
}

void PreviewZoom::setCompressed(QImage image) {
    compressed_ = std::move(image);
    emit compressedChanged();
    emit changed();
}

void PreviewZoom::setComparesWhenAvailable(bool value) {
    comparesWhenAvailable_ = value;
    emit comparesWhenAvailableChanged();
    emit changed();
}

void PreviewZoom::setLoaded(bool value) {
    loaded_ = value;
    emit loadedChanged();
    emit changed();
}

void PreviewZoom::setActiveComparison(std::optional<PreviewComparison> comparison) {
    activeComparison_ = std::move(comparison);
    emit activeComparisonChanged();
    emit changed();
}

void PreviewZoom::setPendingComparison(std::optional<PreviewComparison> comparison) {
    pendingComparison_ = std::move(comparison);
    emit pendingComparisonChanged();
    emit changed();
}

void PreviewZoom::setShowsExport(bool value) {
    showsExport_ = value;
    emit showsExportChanged();
    emit changed();
}

void PreviewZoom::setExportError(bool value) {
    exportError_ = value;
    emit exportErrorChanged();
    emit changed();
}

void PreviewZoom::publishScale(std::optional<double> value) {
    scale_ = value;
    emit scaleChanged();
    emit changed();
}

void PreviewZoom::publishCanShrink(bool value) {
    canShrink_ = value;
    emit canShrinkChanged();
    emit changed();
}

void PreviewZoom::publishCanEnlarge(bool value) {
    canEnlarge_ = value;
    emit canEnlargeChanged();
    emit changed();
}

// Worked out on each call, so replacing either image with a null one ends the comparison without
// touching the user's wish.
bool PreviewZoom::comparing() const {
    return comparesWhenAvailable_ && !image_.isNull() && !compressed_.isNull();
}

void PreviewZoom::zoomCanvasBy(double factor) {
    QPointer<PreviewCanvas> canvas = canvas_;
    if (!canvas) return;
    // Steps start from the canvas's current scale: 0.5 zoomed in asks for 0.625. The factors 0.8
    // and 1.25 are reciprocal, so out and then in returns to the start unless a limit intervenes.
    canvas->zoomTo(canvas->scale() * factor, canvas->centre());
}

void PreviewZoom::zoomOut() {
    zoomCanvasBy(kZoomOutFactor);
}

void PreviewZoom::zoomIn() {
    zoomCanvasBy(kZoomInFactor);
}

void PreviewZoom::showActualSize() {
    QPointer<PreviewCanvas> canvas = canvas_;
    if (!canvas) return;
    canvas->zoomTo(1.0, canvas->centre());
}

void PreviewZoom::fitToWindow() {
    QPointer<PreviewCanvas> canvas = canvas_;
    if (!canvas) return;
    // Fitting and the zero offset are both set before the refresh, so it works from the complete
    // new state.
    canvas->setFitting(true);
    canvas->setOffset(QPointF(0, 0));
    canvas->refresh();
}

}  // namespace quorvane
