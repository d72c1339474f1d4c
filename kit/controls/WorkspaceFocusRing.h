// The keyboard focus ring of the kit's controls.
#ifndef QV_KIT_WORKSPACEFOCUSRING_H
#define QV_KIT_WORKSPACEFOCUSRING_H

#include <QPainterPath>

#include "AdaptiveColor.h"

class QPainter;
class QWidget;

namespace quorvane {

// A band 2 points wide just inside a control's outline, in a blue that stands out
// from every fill of the kit in both looks (0x2F6FDB light, 0x8AB4FF dark). A
// control shows it while it has the keyboard focus and the user finds their way
// by keyboard: from a key press until the next mouse press. So the focus a
// window gives its first control when it opens, a click, or the focus passed on
// from a control that was disabled shows no ring until a key is pressed.
class WorkspaceFocusRing {
  public:
    WorkspaceFocusRing() = delete;

    static constexpr double kWidth = 2.0;

    static const AdaptiveColor& color();
    // Starts watching keys and clicks (once per process; kit controls call it when
    // they are made, so that the first Tab already counts).
    static void watchFocus();
    // Sets the keyboard navigation as a key press (true) or a click (false) does.
    static void setKeyboardNavigation(bool on);
    // Whether `widget` shows its ring now.
    static bool shows(const QWidget* widget);
    // Paints the band inside `outline`.
    static void paint(QPainter& painter, const QPainterPath& outline);
    // Paints it when `widget` shows it.
    static void paintIfFocused(QPainter& painter, const QWidget* widget, const QPainterPath& outline);
};

}  // namespace quorvane

#endif
