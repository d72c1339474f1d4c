// The animated tint layer shared by the glass backdrop and the floating panels.
#ifndef QV_KIT_GLASSTINT_H
#define QV_KIT_GLASSTINT_H

#include <QColor>
#include <QObject>
#include <QPointer>

class QVariantAnimation;
class QWidget;

namespace quorvane {

class GlassSettings;

// Follows the tint switch and colour of a GlassSettings and yields the colour to
// fill with right now: the tint at `onOpacity` while the switch is on and at 0
// while it is off (the layer stays in place so that switching fades it). A change
// of the colour and a change of the switch each ease in and out over 0.26 seconds,
// or take effect at once under reduce motion. Repaints `target` as it changes.
class GlassTint : public QObject {
    Q_OBJECT
  public:
    static constexpr double kAnimationSeconds = 0.26;

    GlassTint(QWidget* target, GlassSettings& settings, double onOpacity);

    // The colour of the layer now, alpha included.
    QColor current() const;
    double opacity() const { return opacity_; }
    bool isAnimating() const;
    // The resting opacity for a switch position.
    static double restingOpacity(bool on, double onOpacity) { return on ? onOpacity : 0.0; }

  private:
    void onSwitch(bool on);
    void onColour(qint64 rgb);

    QPointer<QWidget> target_;
    double onOpacity_;
    QColor colour_;
    double opacity_;
    QVariantAnimation* colourAnimation_;
    QVariantAnimation* opacityAnimation_;
};

}  // namespace quorvane

#endif
