/*
 * Fixes the shared look and accessibility preferences for a test, renders widgets into images for
 * pixel checks, and turns the event loop by hand while a test waits.
 */
#include "kit_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <cstdlib>

#include "AppearanceContext.h"

namespace qvtest {

// The old preferences are read in the initializer list, before the body overwrites them.
KitScope::KitScope(quorvane::Appearance appearance, bool reduceMotion, bool reduceTransparency)
    : saved_(quorvane::AccessibilityPreferences::shared().values()) {
    quorvane::AppearanceContext::shared().setOverride(appearance);
    quorvane::AccessibilityPreferences::shared().setValues({reduceMotion, reduceTransparency});
}

KitScope::~KitScope() {
    quorvane::AccessibilityPreferences::shared().setValues(saved_);
    quorvane::AppearanceContext::shared().setOverride(std::nullopt);
}

QImage grabWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first. The window background is left
    // out of the render, which makes the alpha read later the widget's own.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor pixelAt(const QImage& image, int x, int y) {
    return QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool near(int a, int b, int tolerance) {
    return std::abs(a - b) <= tolerance;
}

}  // namespace qvtest
