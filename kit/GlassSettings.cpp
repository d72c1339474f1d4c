/*
 * Keeps the glass settings in memory and announces each real change. A setter returns early on an
 * equal value, so a slot that writes the same value back ends there instead of looping.
 */
#include "GlassSettings.h"

#include <cmath>

#include "GlassTransparency.h"
#include "WorkspaceTheme.h"

namespace quorvane {

GlassSettings& GlassSettings::shared() {
    // Never deleted, so the object stays usable while other statics are destroyed at exit.
    static GlassSettings* settings = new GlassSettings();
    return *settings;
}

GlassSettings::GlassSettings(QObject* parent)
    : QObject(parent), transparency_(GlassTransparency::defaultPercent) {}

void GlassSettings::setUseCustomTint(bool on) {
    if (on == useCustomTint_) return;
    useCustomTint_ = on;
    emit useCustomTintChanged(on);
}

void GlassSettings::setTintRGB(int64_t rgb) {
    if (rgb == tintRGB_) return;
    tintRGB_ = rgb;
    emit tintRGBChanged(rgb);
}

void GlassSettings::setTransparency(double percent) {
    // NaN never equals itself: compare bit patterns of the meaning instead.
    if (percent == transparency_ || (std::isnan(percent) && std::isnan(transparency_))) return;
    // Stored before the signal, so a slot that calls transparency() gets the new percent.
    transparency_ = percent;
    emit transparencyChanged(percent);
}

void GlassSettings::restoreDefaults() {
    setUseCustomTint(false);
    setTintRGB(kDefaultTintRGB);
    setTransparency(GlassTransparency::defaultPercent);
}

QColor GlassSettings::tintColor(int64_t rgb) {
    return WorkspaceTheme::packedColor(static_cast<uint64_t>(rgb));
}

}  // namespace quorvane
