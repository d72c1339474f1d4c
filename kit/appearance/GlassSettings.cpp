/*
 * Keeps the three glass values in memory and mirrors them to a store while one is bound. Each
 * setter returns early on an equal value, otherwise writes to the store, updates the member and
 * then emits, so a slot already reads the new value through the getter. Loading from a store goes
 * through the same setters, so listeners hear only of values that differ.
 */
#include "GlassSettings.h"

#include <cmath>

#include "GlassTransparency.h"
#include "SettingsStore.h"
#include "WorkspaceTheme.h"

namespace quorvane {

GlassSettings& GlassSettings::shared() {
    static GlassSettings* settings = new GlassSettings();
    return *settings;
}

GlassSettings::GlassSettings(QObject* parent)
    : QObject(parent), transparency_(GlassTransparency::defaultPercent) {}

bool GlassSettings::storedUseCustomTint(const SettingsStore& store) {
    return store.storedBoolean(QLatin1String(kUseCustomTintKey)).value_or(false);
}

int64_t GlassSettings::storedTintRGB(const SettingsStore& store) {
    const std::optional<double> n = store.number(QLatin1String(kTintRGBKey));
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    // The range is checked before the cast, because converting a double that does not fit is
    // undefined. The cast drops the fraction toward zero: 12.9 becomes 12.
    if (!n || !std::isfinite(*n) || *n >= kLimit || *n < -kLimit) return kDefaultTintRGB;
    return static_cast<int64_t>(*n);
}

double GlassSettings::storedTransparency(const SettingsStore& store) {
    return store.number(QLatin1String(kTransparencyKey)).value_or(GlassTransparency::defaultPercent);
}

void GlassSettings::bindToStore(SettingsStore* store) {
    // Unbound while loading, so the setters announce values without writing them back to the old
    // or the new store. A default filled in for an absent key is therefore not saved.
    store_ = nullptr;
    if (!store) return;
    setUseCustomTint(storedUseCustomTint(*store));
    setTintRGB(storedTintRGB(*store));
    setTransparency(storedTransparency(*store));
    store_ = store;
}

void GlassSettings::setUseCustomTint(bool on) {
    if (on == useCustomTint_) return;
    if (store_) store_->setBoolean(QLatin1String(kUseCustomTintKey), on);
    useCustomTint_ = on;
    emit useCustomTintChanged(on);
}

void GlassSettings::setTintRGB(int64_t rgb) {
    if (rgb == tintRGB_) return;
    // A double holds whole numbers exactly up to 2^53, far beyond any 24-bit colour.
    if (store_) store_->setNumber(QLatin1String(kTintRGBKey), static_cast<double>(rgb));
    tintRGB_ = rgb;
    emit tintRGBChanged(rgb);
}

void GlassSettings::setTransparency(double percent) {
    // NaN never equals itself: compare bit patterns of the meaning instead.
    if (percent == transparency_ || (std::isnan(percent) && std::isnan(transparency_))) return;
    // JSON holds no NaN or infinity; such a value stays in memory only.
    if (store_ && std::isfinite(percent)) store_->setNumber(QLatin1String(kTransparencyKey), percent);
    // An infinite or NaN percentage is still kept and announced, while the store retains its
    // previous number.
    transparency_ = percent;
    emit transparencyChanged(percent);
}

void GlassSettings::restoreDefaults() {
    // Each setter acts on its own, so a value already at its default causes neither a write nor a
    // signal.
    setUseCustomTint(false);
    setTintRGB(kDefaultTintRGB);
    setTransparency(GlassTransparency::defaultPercent);
}

QColor GlassSettings::tintColor(int64_t rgb) {
    return WorkspaceTheme::packedColor(static_cast<uint64_t>(rgb));
}

}  // namespace quorvane
