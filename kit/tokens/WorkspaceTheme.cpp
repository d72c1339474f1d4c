/*
 * Turns packed hex values, grey levels and plain fractions into the interface's colours, most of
 * them pairs for the light and dark looks. The accessors hold constants that do not depend on the
 * current look; the choice between the two variants is made when resolveColor runs. A change of
 * look therefore needs no rebuilding here, but a colour resolved earlier keeps its old variant
 * until it is resolved again.
 */
#include "WorkspaceTheme.h"

namespace quorvane {

// Reads the low 24 bits as red, green and blue: 0x20242B gives 32, 36 and 43, each divided by 255.
// Higher bits are masked away, so an alpha byte placed there has no effect. Opacity must lie in 0
// to 1, or QColor returns an invalid colour.
QColor WorkspaceTheme::packedColor(uint64_t rgb, double opacity) {
    const double red = static_cast<double>((rgb >> 16) & 0xFF) / 255.0;
    const double green = static_cast<double>((rgb >> 8) & 0xFF) / 255.0;
    const double blue = static_cast<double>(rgb & 0xFF) / 255.0;
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(opacity));
}

AdaptiveColor WorkspaceTheme::adaptiveColor(uint64_t light, uint64_t dark, double lightOpacity,
                                            double darkOpacity) {
    return AdaptiveColor(packedColor(light, lightOpacity), packedColor(dark, darkOpacity));
}

AdaptiveColor WorkspaceTheme::adaptiveGray(double light, double dark) {
    // One level fills all three channels, so 0.19 becomes an opaque neutral grey of about 48 out
    // of 255.
    const auto gray = [](double white) {
        const float w = static_cast<float>(white);
        return QColor::fromRgbF(w, w, w, 1.0f);
    };
    return AdaptiveColor(gray(light), gray(dark));
}

// Takes dark before light, the reverse of adaptiveColor. Both are QColor, so swapped arguments
// would still compile.
QColor WorkspaceTheme::resolveColor(std::optional<Appearance> bestMatch, const QColor& dark,
                                    const QColor& light) {
    // An empty optional never equals Dark, so having no match falls through to light.
    return bestMatch == Appearance::Dark ? dark : light;
}

// Function-local statics: made once, on first read, safely against concurrent first
// reads; the same object ever after.
const AdaptiveColor& WorkspaceTheme::primaryText() {
    static const AdaptiveColor color = adaptiveColor(0x20242B, 0xF3F3F4);
    return color;
}
const AdaptiveColor& WorkspaceTheme::secondaryText() {
    static const AdaptiveColor color = adaptiveColor(0x4D535C, 0xB2B4BA);
    return color;
}
const AdaptiveColor& WorkspaceTheme::separator() {
    static const AdaptiveColor color = adaptiveColor(0x394453, 0xFFFFFF, 0.10, 0.10);
    return color;
}
const AdaptiveColor& WorkspaceTheme::hairline() {
    // The same two base colours as separator, only slightly more opaque.
    static const AdaptiveColor color = adaptiveColor(0x394453, 0xFFFFFF, 0.13, 0.14);
    return color;
}
const AdaptiveColor& WorkspaceTheme::solidSurface() {
    static const AdaptiveColor color = adaptiveColor(0xF0F2F5, 0x222324);
    return color;
}
const AdaptiveColor& WorkspaceTheme::controlFill() {
    // White in both looks, so the opacity alone sets the strength: 0.56 for light, 0.055 for dark.
    static const AdaptiveColor color = adaptiveColor(0xFFFFFF, 0xFFFFFF, 0.56, 0.055);
    return color;
}
const AdaptiveColor& WorkspaceTheme::quietFill() {
    static const AdaptiveColor color = adaptiveColor(0x3C495A, 0xFFFFFF, 0.085, 0.065);
    return color;
}
const AdaptiveColor& WorkspaceTheme::selectedFill() {
    static const AdaptiveColor color = adaptiveColor(0xCBD4DF, 0xDADDE4);
    return color;
}
// A single colour serves both looks because selectedFill is pale in either one.
const QColor& WorkspaceTheme::selectedText() {
    static const QColor color = QColor::fromRgbF(35.0f / 255.0f, 41.0f / 255.0f, 51.0f / 255.0f, 1.0f);
    return color;
}
const AdaptiveColor& WorkspaceTheme::highlightFill() {
    static const AdaptiveColor color = adaptiveColor(0x617795, 0xDEE6F4, 0.14, 0.11);
    return color;
}
const AdaptiveColor& WorkspaceTheme::wellFill() {
    static const AdaptiveColor color = adaptiveColor(0xFFFFFF, 0xFFFFFF, 0.22, 0.032);
    return color;
}
const AdaptiveColor& WorkspaceTheme::dropZoneBorder() {
    static const AdaptiveColor color = adaptiveColor(0x4C5663, 0xE9EAF1, 0.45, 0.27);
    return color;
}
const AdaptiveColor& WorkspaceTheme::canvasBackground() {
    static const AdaptiveColor color = adaptiveGray(0.19, 0.07);
    return color;
}
const AdaptiveColor& WorkspaceTheme::panelFill() {
    static const AdaptiveColor color = adaptiveColor(0xFFFFFF, 0x191B1F, 0.36, 0.40);
    return color;
}
const AdaptiveColor& WorkspaceTheme::raisedPanelFill() {
    // The base colours of panelFill at higher opacity: 0.43 against 0.36 in light, 0.46 against
    // 0.40 in dark.
    static const AdaptiveColor color = adaptiveColor(0xFFFFFF, 0x191B1F, 0.43, 0.46);
    return color;
}
const AdaptiveColor& WorkspaceTheme::warning() {
    // Fractions of full intensity, used as they stand (not bytes).
    static const AdaptiveColor color(QColor::fromRgbF(0.56f, 0.19f, 0.12f, 1.0f),
                                     QColor::fromRgbF(1.0f, 0.67f, 0.56f, 1.0f));
    return color;
}

}  // namespace quorvane
