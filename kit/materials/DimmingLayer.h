// The dimming laid over a window's content while one of its pop-ups shows.
#ifndef QV_KIT_DIMMINGLAYER_H
#define QV_KIT_DIMMINGLAYER_H

#include <QWidget>

#include "AdaptiveColor.h"

class QVariantAnimation;

namespace quorvane {

// Fills itself with black at 0.18 in the light look and 0.28 in the dark one,
// scaled by its current strength (0 to 1). setShown fades the strength with an
// ease-in-ease-out curve over the floating panel's transition time (0.22 seconds
// to show, 0.16 to hide, 0.12 either way under reduce motion). It takes no
// clicks and is hidden from accessibility.
class DimmingLayer : public QWidget {
    Q_OBJECT
  public:
    explicit DimmingLayer(QWidget* parent = nullptr);

    static const AdaptiveColor& color();

    bool isShown() const { return shown_; }
    void setShown(bool shown);
    // 0 invisible, 1 fully dimmed; animated.
    double strength() const { return strength_; }
    bool isAnimating() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool shown_ = false;
    double strength_ = 0.0;
    QVariantAnimation* animation_;
};

}  // namespace quorvane

#endif
