// The comparison canvas: the zoomable image area of the zoom preview sheet. It
// shows one image, or an original and one compressed output of it in the same
// rectangle split by a movable vertical divider (original left, compressed right).
//
// Input: the wheel zooms about the pointer (1.25 a notch; precise trackpad deltas
// 1.012^d, d clamped to +-18; momentum ignored), a pinch (Qt's native zoom gesture)
// zooms by 1 + its value, a drag pans when the image is larger than the view or,
// started within 16 points of the divider, moves the divider. The cursor is set on
// the canvas itself by region (open hand over an image that overflows, the split
// cursor over the divider strip, closed hand or split while dragging); it never
// sets the application's override cursor, so a canvas that goes away mid-drag
// leaves no cursor behind.
//
// Zoom state: `scale` (device pixels per image pixel), `offset` (image centre minus
// view centre, points) and `fitting` (the scale follows fitScale() at every
// refresh). Each refresh() queues publishZoomState(), which copies the state into
// the PreviewZoom model for the toolbar. The geometry is PreviewCanvasGeometry.
//
// Made and fed by PreviewCanvasView; driven by PreviewZoom's toolbar actions.
// Accessible as an image ("图像预览", or "图像预览，原图与<label>对比" when
// comparing). Main thread only.
#ifndef QV_PREVIEW_PREVIEWCANVAS_H
#define QV_PREVIEW_PREVIEWCANVAS_H

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class PreviewZoom;

class PreviewCanvas : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kAccessibleName = "图像预览";
    static constexpr const char* kOriginalLabel = "原图";

    explicit PreviewCanvas(QWidget* parent = nullptr);
    ~PreviewCanvas() override;

    // The model this canvas publishes into (weak).
    PreviewZoom* zoomModel() const { return zoom_.data(); }
    void setZoomModel(PreviewZoom* zoom) { zoom_ = zoom; }

    // What it shows; stored by PreviewCanvasView::updateCanvas, which then refreshes.
    const QImage& image() const { return image_; }
    const QImage& compressed() const { return compressed_; }
    bool comparing() const { return comparing_; }
    const std::optional<QString>& comparisonLabel() const { return comparisonLabel_; }
    void setContent(QImage image, QImage compressed, bool comparing, std::optional<QString> comparisonLabel);

    // The outline the canvas draws inside (the sheet's preview shape); none: its
    // whole rectangle.
    using ClipOutline = std::function<QPainterPath(const QRectF& bounds)>;
    void setClipOutline(ClipOutline outline) {
        clipOutline_ = std::move(outline);
        update();
    }

    // The split position, 0 (all compressed) to 1 (all original); 0.5 initially.
    double divider() const { return divider_; }
    void setDivider(double divider);
    double scale() const { return scale_; }
    bool fitting() const { return fitting_; }
    void setFitting(bool fitting) { fitting_ = fitting; }
    QPointF offset() const { return offset_; }
    void setOffset(QPointF offset) { offset_ = offset; }
    bool isPanning() const { return dragPoint_.has_value(); }
    bool isDraggingDivider() const { return draggingDivider_; }

    // The device pixel ratio of the window showing the canvas; 1 before it has one.
    double backingScale() const;
    // The centre of the bounds, where the toolbar zooms.
    QPointF centre() const;
    // The geometry of the current state (PreviewCanvasGeometry).
    double fitScale() const;
    QSizeF displayedSize() const;
    double lowerZoomLimit() const;
    double upperZoomLimit() const;
    QRectF imageRect() const;
    double dividerX() const;

    // Zooms to `requested`, clamped to the limits, keeping the image point under
    // `point` where it is (as far as the offset clamp allows); leaves fitting. Does
    // nothing without an image.
    void zoomTo(double requested, QPointF point);
    // Re-derives a fitted scale, clamps the offset, brings the cursor up to date,
    // repaints and queues publishZoomState().
    void refresh();
    // Copies scale (none without an image), canShrink and canEnlarge into the model,
    // in that order, skipping every write of a value the model already holds.
    // Nothing when there is no model.
    void publishZoomState();

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // A pan or divider drag in progress ends as at mouse release.
    void endGesture();
    bool overflows() const;

  public:
    // The cursor for a pointer at `point` in the current state.
    Qt::CursorShape cursorShapeAt(QPointF point) const;

  private:
    // Sets the canvas's cursor for the pointer's last known place.
    void updateCursor();
    // Draws image (slot 0 the original, 1 the compressed) into `target`, clipped.
    void drawImage(QPainter& painter, int slot, const QImage& image, const QRectF& target,
                   const QRectF& clip);
    void drawOverlay(QPainter& painter);
    // The image itself, or a halved copy of it no smaller than `deviceSize`, so that a
    // reduction samples every source pixel; the copies are made once per image.
    const QImage& reducedFor(int slot, const QImage& image, QSizeF deviceSize);

    QPointer<PreviewZoom> zoom_;
    ClipOutline clipOutline_;
    QImage image_;
    QImage compressed_;
    bool comparing_ = false;
    std::optional<QString> comparisonLabel_;
    double divider_ = 0.5;
    bool draggingDivider_ = false;
    double scale_ = 1.0;
    QPointF offset_;
    std::optional<QPointF> dragPoint_;
    // Where the pointer was last seen over the canvas.
    std::optional<QPointF> pointer_;
    bool fitting_ = true;
    double seenBackingScale_ = 0;
    // Halved copies of one image; level 0 is the image itself.
    struct Reductions {
        std::vector<QImage> levels;
    };
    Reductions reductions_[2];
};

}  // namespace quorvane

#endif
