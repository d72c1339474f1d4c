// The Qt palette of a look, for the stock widgets the kit does not draw itself.
#ifndef QV_KIT_KITPALETTE_H
#define QV_KIT_KITPALETTE_H

#include <QPalette>

#include "Appearance.h"

class QWidget;

namespace quorvane {

// A namespace without instances, main thread only.
//
// Qt's own widgets (a tool bar, a file dialog, a tool tip, a line edit) draw
// with the palette of their window, not with the kit's adaptive colours: left
// alone they stay light in the dark look. palette(look) maps the design tokens
// onto every palette role: window and text colours of the look, opaque bases,
// bevel shades, a blue selection with white text, and disabled text in the
// secondary text colour. follow(window) gives a top-level widget the palette of
// the effective look now and again after every change of look; its children
// inherit it. Tool tips, which Qt draws with one palette for the application,
// follow too.
class KitPalette {
  public:
    KitPalette() = delete;

    static QPalette palette(Appearance look);
    static void follow(QWidget* window);
    // Applies the effective look's palette to `window` once.
    static void apply(QWidget* window);
};

}  // namespace quorvane

#endif
