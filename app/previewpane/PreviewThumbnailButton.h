// The preview pane's thumbnail as a plain button: the picture padded 16 points,
// the whole padded rectangle taking clicks, with the hover highlight in the
// preview shape.
#ifndef QUORVANE_PREVIEW_THUMBNAIL_BUTTON_H
#define QUORVANE_PREVIEW_THUMBNAIL_BUTTON_H

#include <QAbstractButton>

namespace quorvane {

class ThumbnailLoader;
class VantoImage;

class PreviewThumbnailButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kPadding = 16;
    static constexpr double kHoverStrength = 0.06;

    explicit PreviewThumbnailButton(ThumbnailLoader& loader, QWidget* parent = nullptr);

    VantoImage* image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    VantoImage* image_;
};

}  // namespace quorvane

#endif
