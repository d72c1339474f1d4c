// The hover highlight any kit widget can wear.
#ifndef QV_KIT_WORKSPACEHOVER_H
#define QV_KIT_WORKSPACEHOVER_H

#include <QObject>
#include <QPainterPath>
#include <QPointer>

#include "AdaptiveColor.h"

class QPainter;
class QVariantAnimation;
class QWidget;

namespace quorvane {

// Watches one widget for the pointer entering and leaving it and paints, over the
// widget's content, its outline filled with `ink` at `strength` while the pointer
// is over an enabled widget. The change fades with an ease-out curve, 0.13 seconds
// coming on and 0.2 seconds going off, and is instant under reduce motion. The
// layer takes no clicks (it is only painted) and is not an accessible element.
// The enabled state does not stop the tracking; it only keeps the layer hidden.
class WorkspaceHover : public QObject {
    Q_OBJECT
  public:
    static constexpr double kDefaultStrength = 0.08;
    static constexpr double kShowSeconds = 0.13;
    static constexpr double kHideSeconds = 0.2;

    // Attaches to `target` (which owns the hover). Ink defaults to primary text.
    explicit WorkspaceHover(QWidget* target);
    WorkspaceHover(QWidget* target, const AdaptiveColor& ink, double strength = kDefaultStrength);

    // Whether the highlight shows: enabled and hovering.
    static bool shown(bool enabled, bool hovering) { return enabled && hovering; }
    // The layer's target opacity.
    static double targetOpacity(bool enabled, bool hovering, double strength) {
        return shown(enabled, hovering) ? strength : 0.0;
    }
    // The fade in seconds for a change to `showing`; 0 under reduce motion.
    static double fadeSeconds(bool showing, bool reduceMotion);

    bool isHovering() const { return hovering_; }
    // Sets the tracked state as the pointer would (tests and the gallery use it).
    void setHovering(bool hovering);
    // The opacity the layer has right now (animated).
    double opacity() const { return opacity_; }
    double strength() const { return strength_; }
    // A new strength, taken at once (rows change theirs with their state).
    void setStrength(double strength);
    const AdaptiveColor& ink() const { return ink_; }
    void setInk(const AdaptiveColor& ink) { ink_ = ink; }

    // Paints the layer: `outline` filled with the ink at the current opacity.
    void paint(QPainter& painter, const QPainterPath& outline) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void retarget();

    QPointer<QWidget> target_;
    AdaptiveColor ink_;
    double strength_;
    bool hovering_ = false;
    bool wasShown_ = false;
    double opacity_ = 0.0;
    QVariantAnimation* animation_;
};

}  // namespace quorvane

#endif
