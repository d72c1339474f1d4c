// The frosted-glass backdrop behind the main window's content.
#ifndef QV_KIT_GLASSBACKDROP_H
#define QV_KIT_GLASSBACKDROP_H

#include <QWidget>

#include "AdaptiveColor.h"

namespace quorvane {

class GlassSettings;
class GlassTint;

// Layers, bottom to top, filling the widget:
// 1. the material: a blur of the desktop behind the window is not available to
//    this toolkit on Linux, so an opaque surface of the look stands for it
//    (materialColor: 0xE3E7EC light, 0x232529 dark). The window stays opaque:
//    the desktop never shows through unblurred behind the text;
// 2. the wash: 0xF7F9FD (light) / 0x101114 (dark) at the opacities the
//    transparency percentage gives (GlassTransparency); under reduce transparency
//    the opaque 0xE8EBEF / 0x191B20 whatever the percentage;
// 3. the tint, at 0.18 while it is on, fading (GlassTint).
// It takes no mouse events and is no accessible element. Changes of transparency
// and of reduce transparency are not animated.
class GlassBackdrop : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kTintOpacity = 0.18;

    // Reads the shared GlassSettings unless given others.
    explicit GlassBackdrop(QWidget* parent = nullptr);
    GlassBackdrop(GlassSettings& settings, QWidget* parent = nullptr);

    // The opaque stand-in for the blurred desktop under the wash.
    static const AdaptiveColor& materialColor();
    // The wash for a transparency and the reduce-transparency preference.
    static AdaptiveColor washColor(double transparencyPercent, bool reduceTransparency);
    const GlassTint& tint() const { return *tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    GlassSettings& settings_;
    GlassTint* tint_;
};

}  // namespace quorvane

#endif
