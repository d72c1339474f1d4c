// The palette of the interface: sixteen named colours, each with a light and a
// dark variant, and the functions that make such colours.
#ifndef QV_KIT_WORKSPACETHEME_H
#define QV_KIT_WORKSPACETHEME_H

#include <QColor>
#include <cstdint>
#include <optional>

#include "AdaptiveColor.h"
#include "Appearance.h"

namespace quorvane {

// A namespace without instances. Each palette colour is made on its first read,
// once per process (thread-safe), and every later read returns the same object.
class WorkspaceTheme {
  public:
    WorkspaceTheme() = delete;

    // A new adaptive colour from two packed sRGB values 0xRRGGBB (bits above 23
    // are ignored) and the alpha of each variant (0 to 1).
    static AdaptiveColor adaptiveColor(uint64_t light, uint64_t dark, double lightOpacity = 1.0,
                                       double darkOpacity = 1.0);
    // A new adaptive colour of two opaque grays (white levels 0 black to 1 white).
    static AdaptiveColor adaptiveGray(double light, double dark);
    // The variant to draw: `dark` when the best match is the dark look, `light`
    // when it is the light look or when there is no match at all.
    static QColor resolveColor(std::optional<Appearance> bestMatch, const QColor& dark, const QColor& light);
    // An opaque sRGB colour from a packed 0xRRGGBB value with the given alpha.
    static QColor packedColor(uint64_t rgb, double opacity = 1.0);

    static const AdaptiveColor& primaryText();       // 0x20242B / 0xF3F3F4
    static const AdaptiveColor& secondaryText();     // 0x4D535C / 0xB2B4BA
    static const AdaptiveColor& separator();         // 0x394453 at 0.10 / white at 0.10
    static const AdaptiveColor& hairline();          // 0x394453 at 0.13 / white at 0.14
    static const AdaptiveColor& solidSurface();      // 0xF0F2F5 / 0x222324
    static const AdaptiveColor& controlFill();       // white at 0.56 / white at 0.055
    static const AdaptiveColor& quietFill();         // 0x3C495A at 0.085 / white at 0.065
    static const AdaptiveColor& selectedFill();      // 0xCBD4DF / 0xDADDE4
    static const QColor& selectedText();             // 0x232933 in both looks
    static const AdaptiveColor& highlightFill();     // 0x617795 at 0.14 / 0xDEE6F4 at 0.11
    static const AdaptiveColor& wellFill();          // white at 0.22 / white at 0.032
    static const AdaptiveColor& dropZoneBorder();    // 0x4C5663 at 0.45 / 0xE9EAF1 at 0.27
    static const AdaptiveColor& canvasBackground();  // gray 0.19 / gray 0.07
    static const AdaptiveColor& panelFill();         // white at 0.36 / 0x191B1F at 0.40
    static const AdaptiveColor& raisedPanelFill();   // white at 0.43 / 0x191B1F at 0.46
    static const AdaptiveColor& warning();           // sRGB (0.56, 0.19, 0.12) / (1.0, 0.67, 0.56)
};

}  // namespace quorvane

#endif
