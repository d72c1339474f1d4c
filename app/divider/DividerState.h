// Whether the preview divider's handle is shown, and where its fade stands.
#ifndef QUORVANE_DIVIDER_STATE_H
#define QUORVANE_DIVIDER_STATE_H

#include <QObject>
#include <optional>

namespace quorvane {

// The handle's visibility is a function of the time since its animation started,
// so nothing is stored per frame. Appearing, the line grows over 0.18 s and the
// chevrons follow during the part of that growth above 0.6 (or above the line's
// starting value when that is higher); disappearing, the chevrons fade in 0.06 s
// and the line in 0.16 s in all, waiting the first 0.06 s when chevrons were
// visible. Main thread only.
class DividerState : public QObject {
    Q_OBJECT
  public:
    static constexpr double kAppearSeconds = 0.18;
    static constexpr double kDisappearSeconds = 0.16;
    static constexpr double kArrowsFadeSeconds = 0.06;
    static constexpr double kArrowsFollowFrom = 0.6;

    // Visibilities from 0 (hidden) to 1 (fully shown).
    struct Progress {
        double line = 0;
        double arrows = 0;
        bool operator==(const Progress&) const = default;
    };

    explicit DividerState(QObject* parent = nullptr) : QObject(parent) {}

    // The handle is to be shown.
    bool active() const { return active_; }
    // When the running animation started (seconds on the monotonic clock); none
    // when no animation runs.
    std::optional<double> started() const { return started_; }
    Progress initial() const { return initial_; }

    // The handle at time `t`.
    Progress progress(double t) const;
    // Shows or hides the handle at time `now`: the animation continues from where
    // it stands; under reduce motion it switches at once (no animation runs).
    void showHandle(bool show, double now, bool reduceMotion);
    // Ends the animation that started at `started` (the hint task at its end); a
    // later animation is left running.
    void endAnimation(double started);

    // p^2 (3 - 2p) for p bounded to 0 ... 1.
    static double smoothstep(double p);

  signals:
    void changed();

  private:
    bool active_ = false;
    std::optional<double> started_;
    Progress initial_;
};

}  // namespace quorvane

#endif
