// A container that draws the panel material behind its children.
#ifndef QV_KIT_PANELBACKGROUND_H
#define QV_KIT_PANELBACKGROUND_H

#include <QWidget>

#include "AdaptiveColor.h"

namespace quorvane {

// The material takes the container's size; it is only painted, so clicks on it
// go to whatever would take them without it, and it is no accessible element.
class PanelBackground : public QWidget {
    Q_OBJECT
  public:
    // The fill defaults to the palette's panel fill.
    explicit PanelBackground(QWidget* parent = nullptr);
    PanelBackground(const AdaptiveColor& fill, QWidget* parent = nullptr);
    const AdaptiveColor& fill() const { return fill_; }
    void setFill(const AdaptiveColor& fill);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AdaptiveColor fill_;
};

}  // namespace quorvane

#endif
