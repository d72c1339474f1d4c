/*
 * Keeps the chosen mode in memory, passes each change to the bound store and announces it.
 */
#include "AppearanceSetting.h"

#include "SettingsStore.h"

namespace quorvane {

AppearanceSetting& AppearanceSetting::shared() {
    static AppearanceSetting* setting = new AppearanceSetting();
    return *setting;
}

AppearanceSetting::AppearanceSetting(QObject* parent) : QObject(parent) {}

void AppearanceSetting::bindToStore(SettingsStore* store) {
    store_ = nullptr;
    if (!store) return;
    const AppAppearance stored = storedAppAppearance(store->string(QLatin1String(kKey)));
    if (stored != mode_) {
        mode_ = stored;
        emit modeChanged(mode_);
    }
    store_ = store;
}

void AppearanceSetting::setMode(AppAppearance mode) {
    if (mode == mode_) return;
    // The write comes before the signal, and mode_ is updated in between, so slots of modeChanged
    // already get the new value from mode().
    if (store_) store_->setString(QLatin1String(kKey), rawValue(mode));
    mode_ = mode;
    emit modeChanged(mode);
}

}  // namespace quorvane
