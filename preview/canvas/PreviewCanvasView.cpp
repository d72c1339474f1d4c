/*
 * Creates a comparison canvas and brings it in line with the view value's fields. updateCanvas
 * picks the images to show, stops if the canvas already holds them, and otherwise pushes content,
 * accessible name and, for a first image, the initial zoom state.
 */
#include "PreviewCanvasView.h"

#include "PreviewCanvas.h"
#include "PreviewZoom.h"

namespace quorvane {

namespace {

bool sameImage(const QImage& a, const QImage& b) {
    // Copies of one QImage share a key; an equal image decoded separately counts as different.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.cacheKey() == b.cacheKey();
}

}  // namespace

PreviewCanvas* PreviewCanvasView::makeCanvas(QWidget* parent) const {
    auto* canvas = new PreviewCanvas(parent);
    canvas->setZoomModel(zoom);
    if (zoom) zoom->setCanvas(canvas);
    return canvas;
}

void PreviewCanvasView::updateCanvas(PreviewCanvas& canvas) const {
    const QImage& shown = openedExport && !comparing ? (!compressed.isNull() ? compressed : image)
                                                     : (!image.isNull() ? image : compressed);
    const QImage second = comparing ? compressed : QImage();
    if (sameImage(shown, canvas.image()) && sameImage(second, canvas.compressed()) &&
        comparing == canvas.comparing() && comparisonLabel == canvas.comparisonLabel())
        return;

    // Has to be read before setContent replaces the canvas's image.
    const bool hadImage = !canvas.image().isNull();
    canvas.setContent(shown, second, comparing, comparisonLabel);
    canvas.setAccessibleName(accessibleName(comparing, comparisonLabel));
    if (!hadImage) {
        canvas.setFitting(true);
        canvas.setOffset(QPointF(0, 0));
    }
    canvas.refresh();
}

QString PreviewCanvasView::accessibleName(bool comparing, const std::optional<QString>& label) {
    // Comparing without a label falls back to the plain name.
    if (comparing && label) return QStringLiteral("图像预览，原图与") + *label + QStringLiteral("对比");
    return QString::fromUtf8(PreviewCanvas::kAccessibleName);
}

}  // namespace quorvane
