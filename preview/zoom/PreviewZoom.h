// The model between the zoom preview sheet and its comparison canvas.
//
// The sheet owns one PreviewZoom for its whole life. Its loading tasks write what
// they loaded for the page on screen (the original, the compressed image and the
// output it belongs to, loaded / failed flags); the comparison switch writes the
// user's wish to compare; the canvas publishes its zoom state (scale and whether
// the zoom buttons can act) for the toolbar, and the toolbar's four zoom actions
// act on the canvas through it. Main thread only.
//
// How the sheet uses it:
// - On every change (the `changed` signal) it builds a PreviewCanvasView from
//   image(), compressed(), comparing() && its own allowsComparison, showsExport()
//   and the comparison's label, and pushes it into its canvas
//   (PreviewCanvasView::updateCanvas); the canvas links itself here when it is made
//   (PreviewCanvasView::makeCanvas).
// - Its comparison switch reads comparisonToggle(allowsComparison) and writes
//   setComparisonToggle(v).
// - Its toolbar shows scale() as a percentage and enables zoom out / zoom in by
//   canShrink() / canEnlarge().
//
// Every setter notifies its own signal and then `changed` on every assignment, also
// of the value already held, since images are never compared by content; the
// canvas's publishing step alone skips writes that would change nothing.
#ifndef QV_PREVIEW_PREVIEWZOOM_H
#define QV_PREVIEW_PREVIEWZOOM_H

#include <QImage>
#include <QObject>
#include <QPointer>
#include <optional>

#include "PreviewComparison.h"
#include "PreviewPage.h"

namespace quorvane {

class PreviewCanvas;

class PreviewZoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool comparesWhenAvailable READ comparesWhenAvailable WRITE setComparesWhenAvailable NOTIFY
                   comparesWhenAvailableChanged)
    Q_PROPERTY(bool loaded READ loaded WRITE setLoaded NOTIFY loadedChanged)
    Q_PROPERTY(bool showsExport READ showsExport WRITE setShowsExport NOTIFY showsExportChanged)
    Q_PROPERTY(bool exportError READ exportError WRITE setExportError NOTIFY exportErrorChanged)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY canShrinkChanged)
    Q_PROPERTY(bool canEnlarge READ canEnlarge NOTIFY canEnlargeChanged)
    Q_PROPERTY(bool comparing READ comparing NOTIFY changed)

  public:
    // Toolbar zoom steps.
    static constexpr double kZoomOutFactor = 0.8;
    static constexpr double kZoomInFactor = 1.25;

    explicit PreviewZoom(QObject* parent = nullptr);
    ~PreviewZoom() override;

    // The canvas now showing the images; null once it is gone. Set by
    // PreviewCanvasView::makeCanvas; never owned.
    PreviewCanvas* canvas() const;
    void setCanvas(PreviewCanvas* canvas);

    // The page whose images the model holds (not published).
    const std::optional<PreviewPage>& displayedPage() const { return displayedPage_; }
    void setDisplayedPage(std::optional<PreviewPage> page) { displayedPage_ = std::move(page); }

    // The original image of the displayed page; null while loading or when reading
    // it failed.
    const QImage& image() const { return image_; }
    void setImage(QImage image);
    // The image of activeComparison() for the displayed page; null when none.
    const QImage& compressed() const { return compressed_; }
    void setCompressed(QImage image);
    // The user's wish to see the split whenever both images are at hand (initially true).
    bool comparesWhenAvailable() const { return comparesWhenAvailable_; }
    void setComparesWhenAvailable(bool value);
    // Loading of the displayed page has finished, with or without images.
    bool loaded() const { return loaded_; }
    void setLoaded(bool value);
    // The output whose image is in compressed().
    const std::optional<PreviewComparison>& activeComparison() const { return activeComparison_; }
    void setActiveComparison(std::optional<PreviewComparison> comparison);
    // The output the user has just chosen, to be loaded next.
    const std::optional<PreviewComparison>& pendingComparison() const { return pendingComparison_; }
    void setPendingComparison(std::optional<PreviewComparison> comparison);
    // Without the split, show the compressed image rather than the original.
    bool showsExport() const { return showsExport_; }
    void setShowsExport(bool value);
    // Loading the chosen output's image failed.
    bool exportError() const { return exportError_; }
    void setExportError(bool value);

    // The canvas's scale in device pixels per image pixel (1 = 100 %); none while the
    // canvas has no image. With the two flags below, written only by the canvas's
    // publishing step (PreviewCanvas::publishZoomState).
    std::optional<double> scale() const { return scale_; }
    // The canvas's scale lies above its lower / below its upper zoom limit.
    bool canShrink() const { return canShrink_; }
    bool canEnlarge() const { return canEnlarge_; }

    // comparesWhenAvailable() and both images present.
    bool comparing() const;

    // The comparison switch's binding. Reading: the sheet allows comparison and
    // comparing() holds, so a switch turned on before both images are there still
    // reads off. Writing sets comparesWhenAvailable and nothing else.
    bool comparisonToggle(bool allowsComparison) const { return allowsComparison && comparing(); }
    void setComparisonToggle(bool value) { setComparesWhenAvailable(value); }

    // The toolbar's actions, about the canvas's centre; nothing without a canvas.
    // Zoom out and in multiply the canvas's own scale by 0.8 and 1.25, actual size
    // zooms to 1; the canvas clamps to its limits. Fit returns the canvas to fitting,
    // centred.
    void zoomOut();
    void zoomIn();
    void showActualSize();
    void fitToWindow();

  signals:
    void imageChanged();
    void compressedChanged();
    void comparesWhenAvailableChanged();
    void loadedChanged();
    void activeComparisonChanged();
    void pendingComparisonChanged();
    void showsExportChanged();
    void exportErrorChanged();
    void scaleChanged();
    void canShrinkChanged();
    void canEnlargeChanged();
    // After any of the above.
    void changed();

  private:
    friend class PreviewCanvas;
    // The publishing step's writes, in this order.
    void publishScale(std::optional<double> value);
    void publishCanShrink(bool value);
    void publishCanEnlarge(bool value);

    void zoomCanvasBy(double factor);

    QPointer<PreviewCanvas> canvas_;
    std::optional<PreviewPage> displayedPage_;
    QImage image_;
    QImage compressed_;
    bool comparesWhenAvailable_ = true;
    bool loaded_ = false;
    std::optional<PreviewComparison> activeComparison_;
    std::optional<PreviewComparison> pendingComparison_;
    bool showsExport_ = false;
    bool exportError_ = false;
    std::optional<double> scale_;
    bool canShrink_ = false;
    bool canEnlarge_ = false;
};

}  // namespace quorvane

#endif
