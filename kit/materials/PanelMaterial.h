// The translucent background of the main window's panels.
#ifndef QV_KIT_PANELMATERIAL_H
#define QV_KIT_PANELMATERIAL_H

#include <QRectF>

#include "AdaptiveColor.h"

class QPainter;

namespace quorvane {

// The panel shape (radius 16) filled with the given fill and bordered with a
// 1-point hairline inside its edge. Under reduce transparency the fill is the
// opaque solid surface and the border an opaque gray (white 0.75 light, 0.46 dark),
// whatever fill was asked for.
class PanelMaterial {
  public:
    PanelMaterial() = delete;
    static AdaptiveColor fillColor(const AdaptiveColor& fill, bool reduceTransparency);
    static AdaptiveColor borderColor(bool reduceTransparency);
    static void paint(QPainter& painter, const QRectF& bounds, const AdaptiveColor& fill,
                      bool reduceTransparency);
};

}  // namespace quorvane

#endif
