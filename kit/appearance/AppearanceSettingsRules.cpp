/*
 * Pure functions of their arguments, except that a missing statistics value takes its answer from
 * Telemetry; both packTint overloads end in channel, so they round and clamp alike.
 */
#include "AppearanceSettingsRules.h"

#include <algorithm>
#include <cmath>

#include "Telemetry.h"

namespace quorvane {
namespace {

int64_t channel(double component) {
    // NaN would pass through rounding and clamping unchanged, and converting it to an integer is
    // undefined.
    if (std::isnan(component)) return 0;
    // std::round rounds halves away from zero: 127.5 becomes 128.
    const double scaled = std::round(component * 255.0);
    return static_cast<int64_t>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

int64_t AppearanceSettingsRules::packTint(double red, double green, double blue) {
    // Each channel fits in eight bits, so the shifted parts cannot overlap: (1.0, 0.5, 0.0) gives
    // 255, 128 and 0, packed as 0xFF8000.
    return (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

std::optional<int64_t> AppearanceSettingsRules::packTint(const QColor& picked) {
    if (!picked.isValid()) return std::nullopt;
    // QColor's RGB form is sRGB; other specs (HSV, CMYK, ...) convert to it.
    const QColor rgb = picked.toRgb();
    if (!rgb.isValid()) return std::nullopt;
    return packTint(rgb.redF(), rgb.greenF(), rgb.blueF());
}

QString AppearanceSettingsRules::percentText(double transparency, const QLocale& locale) {
    return locale.toString(transparency, 'f', 0) + locale.percent();
}

bool AppearanceSettingsRules::statisticsOn(std::optional<bool> stored) {
    return stored.value_or(Telemetry::enabledByDefault);
}

AppearanceSettingsRules::Rows AppearanceSettingsRules::rows(bool useCustomTint, bool reduceTransparency,
                                                            bool hasWebsiteID) {
    return {reduceTransparency, useCustomTint, hasWebsiteID};
}

}  // namespace quorvane
