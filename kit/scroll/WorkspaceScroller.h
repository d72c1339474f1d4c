// The kit's scroll indicator: a thin capsule over the right edge of a scroll view.
#ifndef QV_KIT_WORKSPACESCROLLER_H
#define QV_KIT_WORKSPACESCROLLER_H

#include <QPointer>
#include <QScrollBar>

namespace quorvane {

// A vertical scroll bar without arrows or groove that lies over the content's
// right edge instead of taking room beside it, so columns line up whether or not
// the content scrolls. It mirrors `target` (the scroll area's own bar, kept
// hidden) both ways and shows only while there is something to scroll. The thumb
// is a capsule 6 points wide in the primary text colour at 0.30, 8 points at
// 0.50 while the pointer is over the scroller or drags it; it is never shorter
// than 24 points. Dragging the thumb scrolls; a press beside it pages toward the
// press; the wheel scrolls. Accessibility sees a scroll bar with its value.
class WorkspaceScroller : public QScrollBar {
    Q_OBJECT
  public:
    static constexpr int kWidth = 12;
    static constexpr double kThumbWidth = 6.0;
    static constexpr double kActiveThumbWidth = 8.0;
    static constexpr double kMinimumThumb = 24.0;
    static constexpr double kIdleOpacity = 0.30;
    static constexpr double kActiveOpacity = 0.50;
    // Room kept free at the scroller's two ends.
    static constexpr double kEndInset = 3.0;

    WorkspaceScroller(QScrollBar* target, QWidget* parent);

    // Where the thumb lies, in the scroller's coordinates (its full width).
    QRectF thumbRect() const;
    bool isActive() const { return hovered_ || dragging_; }

    // The thumb's length and offset along a track of `track` points, for a range
    // of `range` (maximum - minimum), a page of `page` and a value `offset` above
    // the minimum. Pure, for tests.
    static double thumbLength(double track, double range, double page);
    static double thumbOffset(double track, double range, double page, double offset);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void syncFromTarget();
    double trackLength() const;

    QPointer<QScrollBar> target_;
    bool hovered_ = false;
    bool dragging_ = false;
    double grabOffset_ = 0.0;
};

}  // namespace quorvane

#endif
