// A pop-over anchored below a button: a pop-up window whose rounded surface
// carries an arrow on its top edge that points at the middle of the button's
// bottom edge.
#ifndef QV_KIT_WORKSPACEPOPOVER_H
#define QV_KIT_WORKSPACEPOPOVER_H

#include <QPointer>
#include <QRect>
#include <QWidget>

class QVBoxLayout;

namespace quorvane {

// The content sits on the kit's solid surface (radius 10, hairline border, soft
// shadow where windows are composited), under an arrow 18 points wide and 8
// high. The window keeps room for the shadow around the surface; without a
// compositor it is cut to the surface and the arrow (WindowShape). Shown
// (present) as a pop-up: a click outside it closes it, and so does Esc; a click
// on the anchor closes it without reaching the anchor (so that the anchor's own
// click does not open it again at once). Every way it goes away is announced by
// `dismissed`. Accessibility sees it as a pane inside its anchor (see
// KitAccessibility). Main thread.
class WorkspacePopover : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShadowMargin = 12;
    static constexpr double kArrowWidth = 18;
    static constexpr double kArrowHeight = 8;
    static constexpr double kRadius = 10;
    // The arrow keeps this far from the surface's side edges.
    static constexpr double kArrowInset = kRadius + 4;

    // Where the surface goes for content of `contentSize` under an anchor whose
    // on-screen rectangle is `anchor`, inside the screen area `screen`: the
    // surface's top edge lies kArrowHeight under the anchor's bottom edge, centred
    // on the anchor and moved sideways to stay inside the area; `arrowX` is the
    // arrow's tip, on screen, kept kArrowInset inside the surface's sides.
    struct Placement {
        QRect surface;
        double arrowX = 0;
    };
    static Placement placement(const QRect& anchor, const QSize& contentSize, const QRect& screen);

    // `anchor` names the button it opens from; it does not own the pop-over.
    explicit WorkspacePopover(QWidget* anchor);

    // Takes `content`; the previous content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QWidget* anchor() const { return anchor_; }

    // Places it under the anchor and shows it.
    void present();
    // The surface inside the shadow margins and under the arrow.
    QRectF surfaceRect() const;
    // The arrow's tip in the window's coordinates.
    double arrowX() const { return arrowX_; }

    // Takes the current look's text colour (done on every change of the look).
    void restyle();

  signals:
    void dismissed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QPointer<QWidget> anchor_;
    QPointer<QWidget> content_;
    QVBoxLayout* layout_;
    double arrowX_ = 0;
    bool translucent_ = false;
};

}  // namespace quorvane

#endif
