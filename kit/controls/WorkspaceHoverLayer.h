// The hover highlight laid over any widget, without the widget's help.
#ifndef QV_KIT_WORKSPACEHOVERLAYER_H
#define QV_KIT_WORKSPACEHOVERLAYER_H

#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "AdaptiveColor.h"

namespace quorvane {

class WorkspaceHover;

// A child of the target that covers it, stays above its other children, takes no
// clicks and paints the WorkspaceHover of the target in the given outline. Kit
// controls paint their hover themselves; this layer gives the same highlight to
// rows, tiles and other plain widgets.
class WorkspaceHoverLayer : public QWidget {
    Q_OBJECT
  public:
    using Outline = std::function<QPainterPath(const QRectF& bounds)>;

    // Ink defaults to primary text and strength to 0.08, as for the controls.
    WorkspaceHoverLayer(QWidget* target, Outline outline);
    WorkspaceHoverLayer(QWidget* target, Outline outline, const AdaptiveColor& ink, double strength);

    WorkspaceHover* hover() const { return hover_; }

    // Outlines callers use.
    static Outline capsule();
    static Outline circle();
    static Outline roundedRect(double radius);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> target_;
    Outline outline_;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
