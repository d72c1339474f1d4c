/*
 * Picks one of the two stored colours, leaving the rule to WorkspaceTheme and the current look to
 * AppearanceContext.
 */
#include "AdaptiveColor.h"

#include "AppearanceContext.h"
#include "WorkspaceTheme.h"

namespace quorvane {

QColor AdaptiveColor::resolve(std::optional<Appearance> bestMatch) const {
    return WorkspaceTheme::resolveColor(bestMatch, dark_, light_);
}

QColor AdaptiveColor::resolve() const {
    return resolve(AppearanceContext::shared().effective());
}

AdaptiveColor AdaptiveColor::withOpacity(double factor) const {
    QColor light = light_;
    QColor dark = dark_;
    // Scales the alpha already there instead of replacing it: 0.10 with a factor of 0.5 becomes
    // 0.05.
    light.setAlphaF(static_cast<float>(light.alphaF() * factor));
    dark.setAlphaF(static_cast<float>(dark.alphaF() * factor));
    return AdaptiveColor(light, dark);
}

}  // namespace quorvane
