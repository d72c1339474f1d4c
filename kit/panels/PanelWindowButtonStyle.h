// The look of the round buttons in a panel header.
#ifndef QV_KIT_PANELWINDOWBUTTONSTYLE_H
#define QV_KIT_PANELWINDOWBUTTONSTYLE_H

#include <QRectF>
#include <QString>

#include "AdaptiveColor.h"

class QPainter;

namespace quorvane {

// From the inside out: the 12-point template icon in primary text; behind it a
// circle filling the 32-point frame, primary text at 0.18 while pressed and the
// quiet fill otherwise; the hover layer (a circle, primary text at 0.08); on top,
// while focused, a 1-point primary-text ring whose centre line is inset 2.5 points.
class PanelWindowButtonStyle {
  public:
    static constexpr double kSide = 32.0;
    static constexpr double kIconSize = 12.0;
    static constexpr double kPressedOpacity = 0.18;
    static constexpr double kRingInset = 2.5;
    static constexpr double kRingWidth = 1.0;

    explicit PanelWindowButtonStyle(bool focused) : focused_(focused) {}
    bool focused() const { return focused_; }

    static AdaptiveColor circleColor(bool pressed);
    // The ring's centre line inside a button's frame.
    static QRectF ringRect(const QRectF& frame);

    void paint(QPainter& painter, const QRectF& frame, const QString& icon, bool pressed,
               double hoverOpacity) const;

  private:
    bool focused_;
};

}  // namespace quorvane

#endif
