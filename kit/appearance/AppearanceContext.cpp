/*
 * Works out whether the light or the dark look is in force and repaints the widgets when the
 * answer flips. Both triggers, a new override and the application's palette change event, end in
 * refresh(), which compares a fresh answer with the cached effective_ and emits changed only when
 * they differ.
 */
#include "AppearanceContext.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QThread>
#include <QWidget>
#include <atomic>

namespace quorvane {

AppearanceContext& AppearanceContext::shared() {
    static AppearanceContext* context = new AppearanceContext();
    // Made before the application object, it starts listening once there is one.
    static std::atomic<bool> listening = false;
    // The exchange lets a single call install the filter. A call made before the application
    // exists, or from another thread, leaves the flag false, so a later call can still do it.
    if (!listening.load(std::memory_order_acquire) && qApp && QThread::currentThread() == qApp->thread() &&
        !listening.exchange(true))
        qApp->installEventFilter(context);
    return *context;
}

AppearanceContext::AppearanceContext() {
    effective_ = effective();
}

Appearance AppearanceContext::fromPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? Appearance::Dark
                                                                               : Appearance::Light;
}

Appearance AppearanceContext::system() const {
    if (!qApp) return Appearance::Light;
    return fromPalette(QGuiApplication::palette());
}

Appearance AppearanceContext::effective() const {
    return override_ ? *override_ : system();
}

void AppearanceContext::setOverride(std::optional<Appearance> appearance) {
    override_ = appearance;
    refresh();
}

void AppearanceContext::refresh() {
    const Appearance now = effective();
    // Pinning Dark while the system is already dark ends here, without a repaint or a signal.
    if (now == effective_) return;
    effective_ = now;
    // Every widget draws its adaptive colours anew.
    if (qApp) {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->update();
        for (QWidget* widget : QApplication::allWidgets()) widget->update();
    }
    emit changed(now);
}

bool AppearanceContext::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refresh();
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
