// A vertical scroll view whose edges fade while content is scrolled past them.
#ifndef QV_KIT_FADINGSCROLLVIEW_H
#define QV_KIT_FADINGSCROLLVIEW_H

#include <QScrollArea>
#include <array>

#include "ScrollFade.h"

class QGraphicsOpacityEffect;

namespace quorvane {

class FadingScrollState;
class WorkspaceScroller;

// The viewport is masked by a vertical gradient: fully visible where the mask is
// opaque, invisible where it is clear, linear in between. The fade follows the
// scroll geometry through ScrollFade and is applied only when it changes. The
// scroll indicator is the kit's WorkspaceScroller over the right edge; the
// stock scroll bars never show.
class FadingScrollView : public QScrollArea {
    Q_OBJECT
  public:
    struct MaskStop {
        double location;  // 0 top .. 1 bottom
        bool opaque;      // black (content visible) or clear
        bool operator==(const MaskStop&) const = default;
    };

    explicit FadingScrollView(QWidget* parent = nullptr);

    // The four stops for a fade in a viewport of `viewportHeight` points (treated
    // as at least 1): 0 clear when top > 0; min(top / h, 0.5) opaque;
    // max(1 - bottom / h, 0.5) opaque; 1 clear when bottom > 0.
    static std::array<MaskStop, 4> maskStops(const ScrollFade& fade, double viewportHeight);

    FadingScrollState& state() const { return *state_; }
    WorkspaceScroller* scroller() const { return scroller_; }
    // Sets the scrolled content and keeps it transparent, so that the mask fades
    // into whatever lies behind the view.
    void setContent(QWidget* content);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refreshFade();
    void applyMask();

    void placeScroller();

    FadingScrollState* state_;
    QGraphicsOpacityEffect* mask_;
    WorkspaceScroller* scroller_;
};

}  // namespace quorvane

#endif
