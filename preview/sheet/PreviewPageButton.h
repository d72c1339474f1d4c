// The sheet's page buttons: a white chevron in a dark disc over the canvas.
#ifndef QV_PREVIEW_PREVIEWPAGEBUTTON_H
#define QV_PREVIEW_PREVIEWPAGEBUTTON_H

#include <QAbstractButton>
#include <QPainterPath>

namespace quorvane {

class WorkspaceHover;

// A plain button, 80 points square: the 64-point disc (gray 0.15 with a white ring
// at 0.28) padded 8 on every side, the chevron stroked 4 wide with round caps and
// joins, white while enabled and gray 0.6 while disabled, and the hover highlight
// (white ink, strength 0.14) over the disc. Its accessible name is "上一页" or
// "下一页".
class PreviewPageButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kPadding = 8;
    static constexpr double kDiscSide = 64;
    static constexpr double kChevronWidth = 14;
    static constexpr double kChevronHeight = 26;
    static constexpr double kHoverStrength = 0.14;

    PreviewPageButton(bool previous, QWidget* parent = nullptr);

    bool isPrevious() const { return previous_; }
    // The chevron in its 14 x 26 frame (y downwards): previous (14,0)-(0,13)-(14,26),
    // next (0,0)-(14,13)-(0,26).
    static QPainterPath chevron(bool previous);
    // The disc's frame inside the button.
    QRectF discRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    bool previous_;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
