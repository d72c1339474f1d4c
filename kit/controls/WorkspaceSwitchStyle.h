// The on/off switch look: a 39 x 20 track with a 16-point knob.
#ifndef QV_KIT_WORKSPACESWITCHSTYLE_H
#define QV_KIT_WORKSPACESWITCHSTYLE_H

#include <QRectF>
#include <QSizeF>

#include "AdaptiveColor.h"

class QPainter;
class QString;

namespace quorvane {

// A plain value with the layout and colours of a switch. The content is a row,
// items centred vertically, 8 points apart: the label (when shown), then, when
// aligned trailing, a flexible space, then the track with its knob. Track and knob
// are dimmed to 0.55 while disabled; the label keeps full opacity.
class WorkspaceSwitchStyle {
  public:
    static constexpr double kTrackWidth = 39.0;
    static constexpr double kTrackHeight = 20.0;
    static constexpr double kKnobDiameter = 16.0;
    static constexpr double kKnobInset = 3.0;
    static constexpr double kSpacing = 8.0;
    static constexpr double kDisabledOpacity = 0.55;
    static constexpr double kHoverStrength = 0.06;
    static constexpr double kFontSize = 13.0;

    WorkspaceSwitchStyle() = default;
    // The label in the system font of `fontSize` points (13 unless given).
    WorkspaceSwitchStyle(bool alignsTrailing, bool showsLabel, double fontSize = kFontSize)
        : alignsTrailing_(alignsTrailing), showsLabel_(showsLabel), fontSize_(fontSize) {}
    bool alignsTrailing() const { return alignsTrailing_; }
    bool showsLabel() const { return showsLabel_; }
    double fontSize() const { return fontSize_; }

    static AdaptiveColor trackColor(bool on);  // 0xB0E734 / 0xC0FA3D on, 0xE6EAF0 / 0x3A3E47 off
    static AdaptiveColor knobColor(bool on);   // 0x182007 / 0x1B230C on, 0x525B67 / 0xB2B4BA off
    static double trackOpacity(bool enabled) { return enabled ? 1.0 : kDisabledOpacity; }

    struct Layout {
        QRectF label;  // empty when the label is not shown
        QRectF track;
    };
    // Where label and track go inside `bounds` for a label of `labelSize`.
    Layout layout(const QRectF& bounds, const QSizeF& labelSize) const;
    // The knob inside a track: at the trailing end when on, the leading end when off.
    static QRectF knobRect(const QRectF& track, bool on);
    // The natural size of the whole control.
    QSizeF naturalSize(const QSizeF& labelSize) const;

    void paint(QPainter& painter, const QRectF& bounds, const QString& label, bool on, bool enabled) const;

  private:
    bool alignsTrailing_ = false;
    bool showsLabel_ = true;
    double fontSize_ = kFontSize;
};

}  // namespace quorvane

#endif
