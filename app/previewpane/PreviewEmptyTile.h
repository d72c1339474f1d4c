// The icon tile of the preview pane's empty state: the "photo" icon at 20 points
// centred in a 40-point square of the quiet fill in the control shape.
#ifndef QUORVANE_PREVIEW_EMPTY_TILE_H
#define QUORVANE_PREVIEW_EMPTY_TILE_H

#include <QWidget>

namespace quorvane {

class PreviewEmptyTile : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSide = 40;
    static constexpr double kIconSize = 20;

    explicit PreviewEmptyTile(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

#endif
