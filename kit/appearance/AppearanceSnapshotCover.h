// The picture of a window's old look, laid over the window during a cross-fade.
#ifndef QV_KIT_APPEARANCESNAPSHOTCOVER_H
#define QV_KIT_APPEARANCESNAPSHOTCOVER_H

#include <QImage>
#include <QWidget>

namespace quorvane {

// A child of the window it covers: it fills the window, stays above the window's
// other children, takes no clicks, no keyboard focus and is no accessible element.
// It paints `image` stretched over its whole area at `opacity`. While suppressed
// (the window is being pictured anew) it paints nothing. A cover is never reused.
class AppearanceSnapshotCover : public QWidget {
    Q_OBJECT
  public:
    AppearanceSnapshotCover(QWidget* window, QImage image);

    const QImage& image() const { return image_; }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    void setSuppressed(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QImage image_;
    double opacity_ = 1.0;
    bool suppressed_ = false;
};

}  // namespace quorvane

#endif
