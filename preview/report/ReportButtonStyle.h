// The look of the result sheet's buttons: a capsule of fixed width.
#ifndef QV_PREVIEW_REPORTBUTTONSTYLE_H
#define QV_PREVIEW_REPORTBUTTONSTYLE_H

#include <QFont>
#include <QRectF>
#include <QString>

#include "AdaptiveColor.h"

class QPainter;

namespace quorvane {

// A plain value. The label is centred in a capsule exactly `width` points wide and
// 40 high, in the system font at 13 points (bold when primary, medium otherwise);
// text 0x182007 / 0x1B230C on 0xB0E734 / 0xC0FA3D when primary, primary text on
// 0xE4E7ED / 0x45474B otherwise. Pressed, all of it is drawn at 0.72. There is no
// separate disabled look and no hover highlight.
class ReportButtonStyle {
  public:
    static constexpr double kHeight = 40.0;
    static constexpr double kFontSize = 13.0;
    static constexpr double kPressedOpacity = 0.72;

    ReportButtonStyle(double width, bool primary) : width_(width), primary_(primary) {}

    double width() const { return width_; }
    bool primary() const { return primary_; }

    QFont font() const;
    AdaptiveColor textColor() const;
    AdaptiveColor fillColor() const;
    // The capsule inside `bounds`: the style's width and height, centred.
    QRectF capsule(const QRectF& bounds) const;
    void paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const;

    bool operator==(const ReportButtonStyle&) const = default;

  private:
    double width_;
    bool primary_;
};

}  // namespace quorvane

#endif
