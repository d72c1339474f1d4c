// What the zoom preview sheet hands its comparison canvas on every change of its
// model: the images, the comparison choice and the label of the compared output.
#ifndef QV_PREVIEW_PREVIEWCANVASVIEW_H
#define QV_PREVIEW_PREVIEWCANVASVIEW_H

#include <QImage>
#include <QString>
#include <optional>

class QWidget;

namespace quorvane {

class PreviewCanvas;
class PreviewZoom;

// A value the sheet makes anew whenever its PreviewZoom changes:
//   PreviewCanvasView view{zoom.image(), zoom.compressed(),
//                          allowsComparison && zoom.comparing(), zoom.showsExport(), label, &zoom};
//   view.updateCanvas(*canvas);
struct PreviewCanvasView {
    // The original image of the page.
    QImage image;
    // The compressed output's image.
    QImage compressed;
    // Show the before/after split.
    bool comparing = false;
    // Without the split, show the compressed image instead of the original.
    bool openedExport = false;
    // The name of the compared output, for the accessible name only.
    std::optional<QString> comparisonLabel;
    // The sheet's model; the canvas publishes into it (weakly).
    PreviewZoom* zoom = nullptr;

    // A new canvas under `parent` linked both ways (weakly) with `zoom`, showing
    // nothing until the first updateCanvas.
    PreviewCanvas* makeCanvas(QWidget* parent) const;

    // Pushes the fields into the canvas. The shown image is, without the split and
    // with openedExport, the compressed image when there is one; otherwise the
    // original when there is one, else the compressed image. The second image is
    // the compressed one only while comparing. Nothing at all happens when the
    // images are the very same objects (QImage::cacheKey, never the pixels) and the
    // flag and label are unchanged. The first image after none starts fitted and
    // centred; replacing one image by another keeps the zoom and pan.
    void updateCanvas(PreviewCanvas& canvas) const;

    // "图像预览，原图与<label>对比" while comparing with a label, else "图像预览".
    static QString accessibleName(bool comparing, const std::optional<QString>& label);
};

}  // namespace quorvane

#endif
