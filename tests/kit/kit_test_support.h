// Helpers for the interface-kit tests.
#ifndef QV_TESTS_KIT_SUPPORT_H
#define QV_TESTS_KIT_SUPPORT_H

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "AccessibilityPreferences.h"
#include "Appearance.h"

namespace qvtest {

// Pins the look and the accessibility preferences for one test, restoring both.
class KitScope {
  public:
    explicit KitScope(quorvane::Appearance appearance = quorvane::Appearance::Light, bool reduceMotion = false,
                      bool reduceTransparency = false);
    ~KitScope();
    KitScope(const KitScope&) = delete;
    KitScope& operator=(const KitScope&) = delete;

  private:
    quorvane::AccessibilityPreferences::Values saved_;
};

// The widget drawn alone into a transparent image at device pixel ratio 1.
QImage grabWidget(QWidget& widget);
// A pixel as a colour with straight (not premultiplied) alpha.
QColor pixelAt(const QImage& image, int x, int y);
// Runs the event loop until `done` holds or `timeoutMs` passes; true if it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Whether two channels (0-255) differ by at most `tolerance`.
bool near(int a, int b, int tolerance = 2);

}  // namespace qvtest

#endif
