/*
 * Builds a complete palette for a look and hands it to a window and to the tool tips. Following a
 * window means applying once and then again whenever AppearanceContext reports a change. Each
 * application asks the context for the effective look and builds the palette afresh, so nothing is
 * cached that could go stale.
 */
#include "KitPalette.h"

#include <QToolTip>
#include <QWidget>

#include "AppearanceContext.h"
#include "GlassBackdrop.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

// The number reads as 0xRRGGBB: 0x26282C is red 38, green 40 and blue 44, fully opaque.
QColor rgb(uint32_t packed) {
    return WorkspaceTheme::packedColor(packed, 1.0);
}

// Qt stores a separate colour for each group, so a role set only for Active could change its
// colour when the window loses focus or is disabled.
void setAll(QPalette& p, QPalette::ColorRole role, const QColor& color) {
    p.setColor(QPalette::Active, role, color);
    p.setColor(QPalette::Inactive, role, color);
    p.setColor(QPalette::Disabled, role, color);
}

}  // namespace

QPalette KitPalette::palette(Appearance look) {
    const bool dark = look == Appearance::Dark;
    const QColor primary = WorkspaceTheme::primaryText().resolve(look);
    const QColor secondary = WorkspaceTheme::secondaryText().resolve(look);
    // Starts from Qt's default palette, so a role left out below would keep that colour in both
    // looks.
    QPalette p;
    setAll(p, QPalette::Window, GlassBackdrop::materialColor().resolve(look));
    setAll(p, QPalette::Base, dark ? rgb(0x26282C) : rgb(0xFFFFFF));
    setAll(p, QPalette::AlternateBase, dark ? rgb(0x2C2E33) : rgb(0xF4F6F8));
    setAll(p, QPalette::Button, dark ? rgb(0x34363B) : rgb(0xF0F2F5));
    setAll(p, QPalette::Light, dark ? rgb(0x4A4D54) : rgb(0xFFFFFF));
    setAll(p, QPalette::Midlight, dark ? rgb(0x3A3D43) : rgb(0xE4E7EC));
    setAll(p, QPalette::Mid, dark ? rgb(0x2A2C31) : rgb(0xB8BDC6));
    setAll(p, QPalette::Dark, dark ? rgb(0x1A1B1E) : rgb(0x9AA0AA));
    setAll(p, QPalette::Shadow, dark ? rgb(0x000000) : rgb(0x5A5F68));
    setAll(p, QPalette::Highlight, dark ? rgb(0x3A6FD0) : rgb(0x2F6FDB));
    setAll(p, QPalette::HighlightedText, rgb(0xFFFFFF));
    setAll(p, QPalette::Link, dark ? rgb(0x8AB4FF) : rgb(0x2F6FDB));
    setAll(p, QPalette::LinkVisited, dark ? rgb(0xB59CFF) : rgb(0x6A4BC4));
    setAll(p, QPalette::ToolTipBase, WorkspaceTheme::solidSurface().resolve(look));
    setAll(p, QPalette::ToolTipText, primary);
    setAll(p, QPalette::PlaceholderText, secondary);
    setAll(p, QPalette::BrightText, WorkspaceTheme::warning().resolve(look));
    // These roles alone get a different Disabled colour, so a disabled button's label turns
    // secondary while its face stays the same.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, primary);
        p.setColor(QPalette::Inactive, role, primary);
        p.setColor(QPalette::Disabled, role, secondary);
    }
    return p;
}

void KitPalette::apply(QWidget* window) {
    const QPalette p = palette(AppearanceContext::shared().effective());
    // A null window is allowed here and still updates the tool tips.
    if (window) window->setPalette(p);
    QToolTip::setPalette(p);
}

void KitPalette::follow(QWidget* window) {
    if (!window) return;
    apply(window);
    // With the window as context object, Qt drops the connection when the window is destroyed, so
    // the captured pointer is not used afterwards.
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, window,
                     [window] { apply(window); });
}

}  // namespace quorvane
