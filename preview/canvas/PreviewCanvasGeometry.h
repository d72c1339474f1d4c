// The comparison canvas's geometry as plain arithmetic on the view's bounds, the
// device pixel ratio and the image's pixel size, so that it can be checked without
// a window.
//
// Coordinates are the widget's own, in logical pixels (points), y growing
// downward. `backingScale` is the device pixel ratio of the window that shows the
// canvas; scales are in device pixels per image pixel, so scale 1 puts each image
// pixel on exactly one device pixel whatever the ratio.
#ifndef QV_PREVIEW_PREVIEWCANVASGEOMETRY_H
#define QV_PREVIEW_PREVIEWCANVASGEOMETRY_H

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace quorvane {

struct PreviewCanvasGeometry {
    PreviewCanvasGeometry() = delete;

    // The zoom limits: never below min(fit, kLowestScale), never above
    // max(fit, kHighestScale).
    static constexpr double kLowestScale = 0.05;
    static constexpr double kHighestScale = 8.0;
    // A pointer within this many points of the divider grabs it.
    static constexpr double kDividerGrabDistance = 16.0;
    // One wheel notch zooms by this factor ...
    static constexpr double kWheelNotchFactor = 1.25;
    // ... a precise (trackpad) delta d by kPreciseBase^clamp(d, -kPreciseClamp, kPreciseClamp).
    static constexpr double kPreciseBase = 1.012;
    static constexpr double kPreciseClamp = 18.0;

    // The scale at which the image fits inside the bounds on both axes:
    // min(W * backing / width, H * backing / height). 1 when there is no image (a
    // null or empty size) or the bounds are empty. It may exceed 1.
    static double fitScale(QSizeF bounds, QSize image, double backingScale);
    // The image's size on screen in points: scale * pixels / backing; (0, 0)
    // without an image.
    static QSizeF displayedSize(double scale, QSize image, double backingScale);
    static double lowerZoomLimit(double fitScale);
    static double upperZoomLimit(double fitScale);
    // A requested scale within the limits of a fit scale.
    static double clampedScale(double requested, double fitScale);

    // The offset (image centre minus view centre) moved just far enough that the
    // image keeps the view covered where it is larger than the view, and centred on
    // an axis where it is smaller.
    static QPointF clampedOffset(QPointF offset, QSizeF displayed, QSizeF bounds);
    // The offset after a zoom from oldScale to newScale about `point`, keeping the
    // image point under it in place: a + (offset - a) * new / old with
    // a = point - centre. An old scale that is not positive gives the offset of a
    // zoom about the centre from nothing: (0, 0).
    static QPointF zoomedOffset(QPointF offset, QPointF point, QRectF bounds, double oldScale,
                                double newScale);

    // The offset at which an image rectangle is actually drawn: the stored offset
    // moved by the rounding of imageRect's origin to a device pixel.
    static QPointF drawnOffset(QRectF bounds, QRectF imageRect);

    // The rectangle the image is drawn into: centred plus offset, its origin on a
    // device pixel (rounded halves away from zero), its size unrounded.
    static QRectF imageRect(QRectF bounds, QSizeF displayed, QPointF offset, double backingScale);

    // The divider's x for a position 0...1: minX + W * divider, moved to the nearest
    // device pixel boundary so that the two images meet between two device columns.
    static double dividerX(QRectF bounds, double divider, double backingScale);
    // The divider position under x, pinned to 0...1; `current` when the bounds have
    // no width (nothing to divide).
    static double dividerAt(double x, QRectF bounds, double current);
    // Where to centre a vertical line `width` points wide that marks `x` (a device
    // pixel boundary) so that it covers whole device pixels: on x itself when its
    // device width is even, on the device column right of x when it is odd.
    static double crispLineCentre(double x, double width, double backingScale);
    // Whether a press at x grabs the divider: |x - dividerX| <= kDividerGrabDistance.
    static bool grabsDivider(double x, double dividerX);
    // The strip where the pointer shows the divider cursor, cut to the bounds.
    static QRectF dividerStrip(QRectF bounds, double dividerX);

    // The zoom factor of one scroll step of vertical delta d (positive enlarges):
    // precise deltas kPreciseBase^clamp(d, +-kPreciseClamp), wheel notches
    // kWheelNotchFactor^(d / max(|d|, 1)).
    static double scrollFactor(double delta, bool precise);

    // Whether an image of `pixels` drawn at `displayed` points is magnified or shown
    // 1:1 (drawn with hard pixel edges), rather than reduced (drawn smoothly).
    static bool drawsPixelated(QSizeF displayed, QSize pixels, double backingScale);

    // The "原图" pill: tw + 16 by 24, 8 points from the left and top edges; shown only
    // when dividerX - minX > tw + 16 + 14.
    static QRectF labelPill(QRectF bounds, double textWidth);
    static bool showsLabelPill(QRectF bounds, double dividerX, double textWidth);
    // The handle disc: 28 points across, centred on the divider at the view's middle.
    static QRectF handleDisc(QRectF bounds, double dividerX);
    // The squares of the left and right chevron, 12 points each, either side of the divider.
    static QRectF leftChevron(QRectF bounds, double dividerX);
    static QRectF rightChevron(QRectF bounds, double dividerX);
};

}  // namespace quorvane

#endif
