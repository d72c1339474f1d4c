// A colour with one variant for the light look and one for the dark look.
#ifndef QV_KIT_ADAPTIVECOLOR_H
#define QV_KIT_ADAPTIVECOLOR_H

#include <QColor>
#include <optional>

#include "Appearance.h"

namespace quorvane {

// Holds two concrete colours that never change after construction and yields one
// of them each time it is resolved, by the rule of WorkspaceTheme::resolveColor.
class AdaptiveColor {
  public:
    // One colour for both looks.
    explicit AdaptiveColor(const QColor& both) : light_(both), dark_(both) {}
    AdaptiveColor(const QColor& light, const QColor& dark) : light_(light), dark_(dark) {}

    const QColor& light() const { return light_; }
    const QColor& dark() const { return dark_; }

    // The variant for a best match among the two looks; no match means light.
    QColor resolve(std::optional<Appearance> bestMatch) const;
    // The variant for the effective look of the process (AppearanceContext).
    QColor resolve() const;
    // The same colour with both alphas multiplied by `factor`.
    AdaptiveColor withOpacity(double factor) const;

  private:
    QColor light_;
    QColor dark_;
};

}  // namespace quorvane

#endif
