// A continuous slider over a closed range of doubles.
#ifndef QV_KIT_WORKSPACESLIDER_H
#define QV_KIT_WORKSPACESLIDER_H

#include <QAbstractSlider>

namespace quorvane {

// Horizontal, without steps that a user would notice: the value is a double
// between `minimum` and `maximum` in ten thousand steps (finer than a pixel). A 4-point track in quiet fill,
// the part up to the knob in the switch's "on" green, and a white 18-point knob with a hairline edge; the
// track and knob are dimmed to 0.55 while disabled. Arrow keys move by a hundredth of the range.
class WorkspaceSlider : public QAbstractSlider {
    Q_OBJECT
  public:
    WorkspaceSlider(double minimum, double maximum, QWidget* parent = nullptr);

    double doubleValue() const;
    // Clamped to the range (not a number: the minimum).
    void setDoubleValue(double value);
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }

    QSize sizeHint() const override;

  signals:
    // The value changed, by the user or by setDoubleValue.
    void doubleValueChanged(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    static constexpr int kSteps = 10000;
    double knobTravel() const;
    int stepAt(double x) const;

    double minimum_;
    double maximum_;
    bool dragging_ = false;
};

}  // namespace quorvane

#endif
