// Drawing helpers shared by the kit's widgets.
#ifndef QV_KIT_KITPAINTING_H
#define QV_KIT_KITPAINTING_H

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <functional>

class QPainter;

namespace quorvane {

class KitPainting {
  public:
    KitPainting() = delete;

    // Draws what `draw` paints into `bounds` as one layer at `opacity`: overlapping
    // parts (a fill and its border) are composed first and dimmed together.
    static void paintLayer(QPainter& painter, const QRectF& bounds, double opacity,
                           const std::function<void(QPainter&)>& draw);

    // Strokes `insetOutline` (an outline already inset by half the line width) with
    // a line of `width`: butt caps, miter joins, miter limit 10, no dash.
    static void strokeInside(QPainter& painter, const QPainterPath& insetOutline, const QColor& color,
                             double width = 1.0);

    // A drop shadow of `shape` in `color`, blurred by a Gaussian of `blurRadius`
    // points (standard deviation half the radius) and moved by (dx, dy).
    static void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color,
                            double blurRadius, double dx, double dy);

    // Blurs an ARGB32-premultiplied image in place with three box passes that
    // approximate a Gaussian of the given standard deviation in pixels.
    static void gaussianBlur(QImage& image, double sigma);

    // The interface font: the system family at `pixelSize` logical pixels.
    static QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);
    // The second-level title style: 17 pixels.
    static constexpr double kTitle2Size = 17.0;
};

}  // namespace quorvane

#endif
