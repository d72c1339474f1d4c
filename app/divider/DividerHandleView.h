// The preview divider's handle: a line and a pair of chevrons drawn over the
// divider and the edges of the two columns beside it.
#ifndef QUORVANE_DIVIDER_HANDLE_VIEW_H
#define QUORVANE_DIVIDER_HANDLE_VIEW_H

#include <QPointer>
#include <QWidget>

namespace quorvane {

class PreviewDivider;

// A sibling of the divider, kept centred on it and above the columns, as tall as
// the divider and wide enough for the chevrons. It takes no mouse input and is
// hidden from accessibility; it draws the divider's state at the divider's clock.
class DividerHandleView : public QWidget {
    Q_OBJECT
  public:
    // Wide enough for both chevrons and their slide.
    static constexpr int kWidth = 44;

    explicit DividerHandleView(PreviewDivider* divider);

    // Follows the divider: its parent, place and visibility.
    void follow();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<PreviewDivider> divider_;
};

}  // namespace quorvane

#endif
