/*
 * Computes how visible the handle's line and chevrons are at a given time, from a target, a start
 * time and the progress held at that start. showHandle sets all three and endAnimation drops the
 * start time. Without a start time, progress returns the bare target.
 */
#include "DividerState.h"

#include <algorithm>

namespace quorvane {

double DividerState::smoothstep(double p) {
    p = std::clamp(p, 0.0, 1.0);
    return p * p * (3 - 2 * p);
}

DividerState::Progress DividerState::progress(double t) const {
    const double target = active_ ? 1 : 0;
    if (!started_) return Progress{target, target};
    const double e = t - *started_;
    const Progress& i = initial_;
    Progress p;
    if (active_) {
        p.line = i.line + (1 - i.line) * smoothstep(e / kAppearSeconds);
        double q = 0;
        // A line already full would make 1 - from zero, so the chevrons then follow elapsed time.
        if (i.line < 1) {
            const double from = std::max(i.line, kArrowsFollowFrom);
            q = std::max(0.0, (p.line - from) / (1 - from));
        } else {
            q = std::min(1.0, e / kAppearSeconds);
        }
        p.arrows = i.arrows + (1 - i.arrows) * smoothstep(q);
    } else {
        const double wait = i.arrows > 0 ? kArrowsFadeSeconds : 0;
        p.line = i.line * (1 - smoothstep((e - wait) / (kDisappearSeconds - wait)));
        p.arrows = i.arrows * (1 - smoothstep(e / kArrowsFadeSeconds));
    }
    return p;
}

void DividerState::showHandle(bool show, double now, bool reduceMotion) {
    if (show == active_) return;
    // Must come before active_ changes, since progress reads it.
    initial_ = progress(now);
    active_ = show;
    started_ = reduceMotion ? std::nullopt : std::optional<double>(now);
    emit changed();
}

void DividerState::endAnimation(double started) {
    if (started_ != started) return;
    started_.reset();
    emit changed();
}

}  // namespace quorvane
