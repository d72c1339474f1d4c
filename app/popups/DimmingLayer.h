// The layer that dims the main window while a pop-up shows: black at 0.18 in the
// light look and 0.28 in the dark one, fading with the floating panel's timing
// (0.22 s in, 0.16 s out, 0.12 s either way under reduce motion, ease in and
// out). It never takes clicks and is hidden from accessibility.
#ifndef QUORVANE_DIMMING_LAYER_H
#define QUORVANE_DIMMING_LAYER_H

#include <QWidget>

class QVariantAnimation;

namespace quorvane {

class DimmingLayer : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kLightOpacity = 0.18;
    static constexpr double kDarkOpacity = 0.28;

    explicit DimmingLayer(QWidget* parent = nullptr);

    // Fades to fully shown (true) or gone.
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    // How far it is shown now, 0 to 1.
    double visibility() const { return visibility_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool shown_ = false;
    double visibility_ = 0;
    QVariantAnimation* animation_;
};

}  // namespace quorvane

#endif
