// Rounded windows with and without a compositing manager.
#ifndef QV_KIT_WINDOWSHAPE_H
#define QV_KIT_WINDOWSHAPE_H

#include <QPainterPath>

class QWidget;

namespace quorvane {

// A namespace without instances, main thread only.
//
// A frameless window whose content draws a rounded surface (a floating panel, an
// open menu) needs the window around the surface to be clear. Where a
// compositing manager blends windows, a translucent window does that, with
// antialiased corners and a shadow. On an X server without one, the clear pixels
// of a translucent window show black: there the window stays opaque (its
// background is the look's window colour, so the surface's antialiased edge
// blends into a matching tone) and is cut to the surface by a shape mask.
class WindowShape {
  public:
    WindowShape() = delete;

    // Whether windows on this display are composited: on X11, whether a
    // compositing manager owns the _NET_WM_CM_S<screen> selection; elsewhere
    // (Wayland, offscreen) always.
    static bool isCompositing();

    // Chooses, before `window` is first shown, translucent (compositing) or
    // opaque; returns whether it is translucent.
    static bool prepare(QWidget* window);
    // Cuts an opaque window to `surface` (in its own coordinates); a translucent
    // one keeps no mask. Call it whenever the surface moves or resizes.
    static void fit(QWidget* window, const QPainterPath& surface);
    // Whether `window` was cut by fit.
    static bool isMasked(const QWidget* window);
};

}  // namespace quorvane

#endif
