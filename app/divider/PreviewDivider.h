// The narrow strip between the queue column and the side column of the main
// window. Dragging it sideways sets the side column's width (to the left: wider);
// the accessibility increase and decrease actions change it by 24 points. While
// the pointer is over the strip, and while it is dragged, a handle fades in: a
// thin line with a pair of chevrons. The handle is animated from the time alone,
// redrawn frame by frame only while its animation runs; under reduce motion it
// switches at once.
#ifndef QUORVANE_PREVIEW_DIVIDER_H
#define QUORVANE_PREVIEW_DIVIDER_H

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "DividerState.h"

class QTimer;

namespace quorvane {

class DividerHandleView;

class PreviewDivider : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kAccessibilityStep = 24;
    static constexpr double kLineWidth = 2;
    static constexpr double kLineInset = 32;  // the line is 32 points shorter than the strip
    static constexpr double kChevronSize = 14;
    static constexpr double kChevronSpacing = 6;
    static constexpr double kChevronSlide = 3;
    static constexpr int kFrameMs = 16;
    static constexpr const char* kToolTip = "左右拖动，调整预览区域宽度";
    static constexpr const char* kAccessibleName = "预览区域宽度";

    // The time the animations run on, in seconds (a monotonic clock by default).
    using Clock = std::function<double()>;

    // `gap` points wide; `resize` receives every new width, already bounded.
    PreviewDivider(double gap, std::function<void(double)> resize, QWidget* parent = nullptr);
    ~PreviewDivider() override;

    // The side column's current width (columnWidth) and the bounds of what resize may receive.
    void setWidths(double width, double minimum, double maximum);
    double columnWidth() const { return width_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }

    // A width bounded to [minimum, maximum]; maximum wins when the bounds cross.
    double clamped(double width) const;
    // Sends a bounded width to resize (the drag and the accessibility actions).
    void resizeTo(double width);
    // The accessibility value: "500 点".
    QString accessibleValue() const;

    DividerState& state() { return state_; }
    bool isDragging() const { return dragStart_.has_value(); }
    // Redrawing frame by frame now (only while an animation runs).
    bool isAnimating() const;
    void setClock(Clock clock) { clock_ = std::move(clock); }

    QSize sizeHint() const override;

    // The handle's visibility now, on the divider's clock.
    DividerState::Progress progressNow() const;
    DividerHandleView* handle() const;

  protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct DragStart {
        double x = 0;
        double width = 0;
    };
    void showHandle(bool show);
    void animationChanged();

    double gap_;
    std::function<void(double)> resize_;
    double width_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
    DividerState state_;
    std::optional<DragStart> dragStart_;
    Clock clock_;
    // Beside the divider in its parent, which may delete it first.
    QPointer<DividerHandleView> handle_;
    QTimer* frames_;
    QTimer* hint_;
    double hintStarted_ = 0;
};

}  // namespace quorvane

#endif
