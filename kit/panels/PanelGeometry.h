// The geometry rules of floating panels, as plain functions.
#ifndef QV_KIT_PANELGEOMETRY_H
#define QV_KIT_PANELGEOMETRY_H

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace quorvane {

// Rectangles are in screen coordinates as the toolkit has them: origin at the top
// left, y growing downward, in device-independent pixels. "Bottom" is the larger y.
class PanelGeometry {
  public:
    PanelGeometry() = delete;

    // How far below its place a panel starts before it slides up.
    static constexpr double kSlideDistance = 7.0;
    // How close to its left or right edge a double click toggles a maximizable panel.
    static constexpr double kEdgeBand = 24.0;

    struct Frames {
        QRectF target;
        QRectF start;  // same x, width and height; y lower unless there is no room
    };
    // The panel's frames for a parent window frame, the visible area of the
    // parent's screen (none: the parent's frame stands in) and the content's
    // natural size. The size is cut down to the visible area; the panel is centred
    // on the parent and kept inside the area; it starts 7 below its target but
    // never below the area's bottom, or at the target under reduce motion.
    static Frames initialFrames(const QRectF& parentFrame, const std::optional<QRectF>& visibleArea,
                                const QSizeF& fittingSize, bool reduceMotion);

    // Whether a double click at `x` from the panel's left edge, in a panel `width`
    // wide, is at one of its edges: 0 <= x < width and (x < 24 or x >= width - 24).
    static bool isEdgeDoubleClick(double x, double width);

    struct Screen {
        QRectF frame;
        QRectF visibleFrame;
    };
    // The screen a frame belongs to when restored: the first whose frame contains
    // the frame's centre (left and top edges in, right and bottom edges out);
    // none when no screen does.
    static std::optional<size_t> screenContaining(const QRectF& frame, const std::vector<Screen>& screens);
    // A frame fitted into a visible area: size cut down first, then the origin
    // clamped so that the frame lies inside.
    static QRectF fitInto(const QRectF& frame, const QRectF& visibleArea);
};

}  // namespace quorvane

#endif
