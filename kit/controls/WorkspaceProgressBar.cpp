/*
 * Draws a progress bar from QProgressBar's own integer range and value. fraction() turns them into
 * a share, filledRect() turns the share into a rectangle, and paintEvent() draws the track and
 * then that rectangle within one layer. Nothing is cached, so a repaint follows the current value.
 */
#include "WorkspaceProgressBar.h"

#include <QPainter>
#include <algorithm>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceSwitchStyle.h"
#include "WorkspaceTheme.h"

namespace quorvane {

WorkspaceProgressBar::WorkspaceProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double WorkspaceProgressBar::fraction() const {
    // The cast comes before the subtraction, so a range wider than an int cannot overflow. An
    // empty range, such as 0 to 0, yields 0 and avoids the division.
    const double span = static_cast<double>(maximum()) - minimum();
    if (span <= 0) return 0;
    return std::clamp((static_cast<double>(value()) - minimum()) / span, 0.0, 1.0);
}

QRectF WorkspaceProgressBar::filledRect(const QRectF& track, double fraction) {
    // Written as a negation so that NaN takes the empty branch too. On a 100 by 6 track, 0.02
    // gives 2 and is raised to 6, while 0.5 gives 50. std::clamp needs a track at least as wide as
    // it is high.
    if (!(fraction > 0)) return QRectF(track.topLeft(), QSizeF(0, track.height()));
    const double width = std::clamp(track.width() * std::min(fraction, 1.0), track.height(), track.width());
    return QRectF(track.left(), track.top(), width, track.height());
}

QSize WorkspaceProgressBar::sizeHint() const {
    return QSize(kDefaultWidth, 12);
}

QSize WorkspaceProgressBar::minimumSizeHint() const {
    return QSize(static_cast<int>(2 * kTrackHeight), 12);
}

void WorkspaceProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    const QRectF track(bounds.left(), bounds.center().y() - kTrackHeight / 2, bounds.width(), kTrackHeight);
    KitPainting::paintLayer(painter, bounds, isEnabled() ? 1.0 : 0.55, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(RoundedShape::capsule(track), WorkspaceTheme::quietFill().resolve());
        const QRectF filled = filledRect(track, fraction());
        if (filled.width() > 0)
            p.fillPath(RoundedShape::capsule(filled), WorkspaceSwitchStyle::trackColor(true).resolve());
    });
}

}  // namespace quorvane
