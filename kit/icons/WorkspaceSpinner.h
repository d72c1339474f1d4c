// The busy indicator: the "spinner" icon turned in twelve steps.
#ifndef QV_KIT_WORKSPACESPINNER_H
#define QV_KIT_WORKSPACESPINNER_H

#include <QWidget>

class QTimer;

namespace quorvane {

// The 14-point template icon "spinner" in secondary text, turned 30 degrees
// counter-clockwise every 0.08 seconds. The angle comes from the clock, so every
// spinner on screen shows the same phase. Under reduce motion it stands still at
// 0 degrees and does not tick.
class WorkspaceSpinner : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kStepSeconds = 0.08;
    static constexpr double kIconSize = 14.0;
    // Seconds from 1970-01-01 to 2001-01-01, both 00:00:00 UTC.
    static constexpr double kReferenceDateOffset = 978307200.0;

    explicit WorkspaceSpinner(QWidget* parent = nullptr);

    // The rotation in radians for `t` seconds since 2001-01-01 00:00:00 UTC: 0 under
    // reduce motion, otherwise (trunc(t / 0.08) mod 12) * -30 degrees. A time that
    // is not finite, or too large to count steps of, stands at 0.
    static double rotation(double secondsSinceReferenceDate, bool reduceMotion);
    // Now, in seconds since the reference date.
    static double now();

    bool isTicking() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updateTimer();
    QTimer* timer_;
};

}  // namespace quorvane

#endif
