// The opaque surface of every floating panel.
#ifndef QV_KIT_FLOATINGPANELMATERIAL_H
#define QV_KIT_FLOATINGPANELMATERIAL_H

#include <QWidget>

#include "AdaptiveColor.h"

namespace quorvane {

class GlassSettings;
class GlassTint;

// A container that draws, behind its children and in its own size: the panel
// shape filled with the solid surface (opaque in every case), the tint at 0.12
// while it is on (fading like the backdrop's), and a 1-point border inside the
// edge, hairline normally and opaque gray (white 0.75 / 0.46) under reduce
// transparency. The surface takes no mouse events of its own and clips nothing.
class FloatingPanelMaterial : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kTintOpacity = 0.12;

    explicit FloatingPanelMaterial(QWidget* parent = nullptr);
    FloatingPanelMaterial(GlassSettings& settings, QWidget* parent = nullptr);

    static AdaptiveColor borderColor(bool reduceTransparency);
    const GlassTint& tint() const { return *tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    GlassTint* tint_;
};

}  // namespace quorvane

#endif
