// The kit's linear progress bar.
#ifndef QV_KIT_WORKSPACEPROGRESSBAR_H
#define QV_KIT_WORKSPACEPROGRESSBAR_H

#include <QProgressBar>

namespace quorvane {

// A capsule track 6 points high in the quiet fill, filled from the leading edge
// with the switch's on colour (0xB0E734 light, 0xC0FA3D dark) for the share done;
// no text. Dimmed to 0.55 while disabled. It stays a QProgressBar, so
// accessibility reads its value and its accessible name.
class WorkspaceProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    static constexpr double kTrackHeight = 6.0;
    static constexpr int kDefaultWidth = 100;

    explicit WorkspaceProgressBar(QWidget* parent = nullptr);

    // The share done, 0 to 1.
    double fraction() const;
    // The filled part inside a track: as wide as `fraction` of it, but never
    // narrower than the track is high once anything is done (a capsule).
    static QRectF filledRect(const QRectF& track, double fraction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

#endif
