// The progress bar of the update panels: a thin capsule track in the quiet fill
// with the done part in the update colour, in both looks. It stays a
// QProgressBar for accessibility (value, range, name).
#ifndef QUORVANE_UPDATE_PROGRESS_BAR_H
#define QUORVANE_UPDATE_PROGRESS_BAR_H

#include <QProgressBar>

namespace quorvane {

class UpdateProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    static constexpr int kHeight = 6;

    explicit UpdateProgressBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

#endif
