// The capsule button look in its five kinds.
#ifndef QV_KIT_WORKSPACEBUTTONSTYLE_H
#define QV_KIT_WORKSPACEBUTTONSTYLE_H

#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "AdaptiveColor.h"

class QPainter;

namespace quorvane {

// A plain value: the kind decides the metrics (table 1) and, with the enabled
// state, the colours (table 2). Painting composes, in this order: the background
// (capsule fill or, for an enabled primary button, a gradient with border and
// shadow), the one-line label, the hover layer, and the pressed dimming (0.72) of
// all of that as one layer.
class WorkspaceButtonStyle {
  public:
    enum class Kind { Neutral, Quiet, Selected, UpdateAvailable, Primary };

    // The height of a regular control.
    static constexpr double controlHeight = 29.0;
    static constexpr double kPressedOpacity = 0.72;
    static constexpr double kHoverStrength = 0.08;

    struct Metrics {
        double fontSize;
        double horizontalPadding;
        double minimumWidth;  // 0: none
        double minimumHeight;
    };
    struct Gradient {
        AdaptiveColor leading;
        AdaptiveColor trailing;
    };
    struct Shadow {
        AdaptiveColor color;
        double blurRadius;
        double dx;
        double dy;  // positive: downward
    };
    struct Colors {
        std::optional<AdaptiveColor> fill;    // absent when the gradient fills
        std::optional<Gradient> gradient;     // the enabled primary button only
        std::optional<AdaptiveColor> border;  // 1-point line inside the capsule
        AdaptiveColor foreground;
        std::optional<Shadow> shadow;
    };

    WorkspaceButtonStyle() = default;
    explicit WorkspaceButtonStyle(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    void setKind(Kind kind) { kind_ = kind; }

    static Metrics metrics(Kind kind);
    static Colors colors(Kind kind, bool enabled);
    // Primary text for every kind but primary, which hovers in plain white.
    static AdaptiveColor hoverInk(Kind kind);

    // The label font: the system font at the kind's size, semibold.
    QFont font() const;
    // The capsule's size for a label: text width plus padding, at least the
    // kind's minimum width and height.
    QSizeF capsuleSize(const QString& label) const;
    // Room around the capsule for the shadow (the primary kind only).
    QMarginsF shadowMargins() const;

    // Paints background, label and hover (at `hoverOpacity` of the ink) in
    // `capsule`, dimmed as one layer while `pressed`.
    void paint(QPainter& painter, const QRectF& capsule, const QString& label, bool enabled, bool pressed,
               double hoverOpacity) const;

  private:
    Kind kind_ = Kind::Neutral;
};

}  // namespace quorvane

#endif
