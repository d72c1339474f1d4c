/*
 * Paints a QProgressBar by hand as two capsules, the full track and over it the finished share of
 * the range.
 */
#include "UpdateProgressBar.h"

#include <QPainter>

#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

UpdateProgressBar::UpdateProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize UpdateProgressBar::sizeHint() const {
    return QSize(100, kHeight);
}

void UpdateProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    painter.fillPath(RoundedShape::capsule(track), WorkspaceTheme::quietFill().resolve());
    // The bounds become doubles before the subtraction, so that a wide int range cannot overflow.
    // An empty range such as 0 to 0 gives a fraction of 0 and shows only the track.
    const double span = static_cast<double>(maximum()) - minimum();
    const double fraction = span > 0 ? (static_cast<double>(value()) - minimum()) / span : 0.0;
    if (fraction <= 0) return;
    QRectF done = track;
    // The done part is at least as wide as it is high, which keeps its round ends: at a width of
    // 400, a fraction of 0.001 would be 0.4 wide and is drawn 6 wide.
    done.setWidth(std::max(track.height(), track.width() * std::min(fraction, 1.0)));
    painter.fillPath(RoundedShape::capsule(done),
                     WorkspaceTheme::adaptiveColor(0x79A527, 0x9AC842).resolve());
}

}  // namespace quorvane
