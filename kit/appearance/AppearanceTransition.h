// Puts an appearance mode into force, cross-fading every window from its old look.
#ifndef QV_KIT_APPEARANCETRANSITION_H
#define QV_KIT_APPEARANCETRANSITION_H

#include <QImage>
#include <QList>
#include <optional>

#include "AppAppearance.h"
#include "Appearance.h"

class QWidget;

namespace quorvane {

class AppearanceSetting;
class AppearanceSnapshotCover;

// A namespace without instances, main thread only.
//
// apply(mode, animated) switches the look of the whole application (the override
// of AppearanceContext) before it returns. Animated, and unless reduce motion is
// on, every eligible window is first covered by a picture of its current look:
// an AppearanceSnapshotCover inside the window (window systems differ too much in
// ordering and fading separate windows, so the cover is a child that fills the
// window and stays above its content; floating panels are windows of their own
// and get covers of their own). In a later turn of the event loop the pictures
// fade out over 0.26 seconds (ease in and out) and a further turn removes them.
//
// One cover per window is kept in a process-wide map. A second animated change
// during a fade pictures each window as it shows (the new look under the visible
// part of the older picture), retires every older cover at once, and the older
// fade's clean-up then only removes its own covers, never the newer ones.
class AppearanceTransition {
  public:
    AppearanceTransition() = delete;

    static constexpr double kFadeSeconds = 0.26;

    static void apply(AppAppearance mode, bool animated);
    // Puts the setting's mode into force now without animation, then applies each
    // later change of the setting with animation (as the application does).
    static void follow(AppearanceSetting& setting);

    // Whether applying a target changes nothing: the look in force (none while the
    // application follows the system) and the target (none for system) are both
    // none or the same look. Applying system over an explicit light look is a
    // change even when the system is light.
    static bool isNoChange(std::optional<Appearance> inForce, std::optional<Appearance> target);

    // What decides whether a window is pictured.
    struct WindowTraits {
        bool visible = false;
        bool minimized = false;
        bool canBecomeKey = false;  // not a popup, tool tip, splash screen or focus-refusing window
        bool isColourDialog = false;
        bool operator==(const WindowTraits&) const = default;
    };
    static bool takesPart(const WindowTraits& traits);
    static WindowTraits traits(const QWidget* window);

    // The picture of a window that still shows an older picture at `olderOpacity`:
    // `fresh`, with `older` drawn over it (stretched to the same size, source over)
    // at that opacity.
    static QImage composite(const QImage& fresh, const QImage& older, double olderOpacity);

    // The cover the map holds for a window, or null; and every cover it holds.
    static AppearanceSnapshotCover* activeCover(const QWidget* window);
    static QList<AppearanceSnapshotCover*> activeCovers();
};

}  // namespace quorvane

#endif
