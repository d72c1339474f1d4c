/*
 * Works out where a switch's label, track and knob go and paints them from plain values, without
 * knowing any widget. paint() measures the label, asks layout() for the label and track
 * rectangles, and places the knob inside the track with knobRect(). naturalSize() adds up the same
 * widths and spacing, so bounds of that size hold the row without slack.
 */
#include "WorkspaceSwitchStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <algorithm>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

AdaptiveColor WorkspaceSwitchStyle::trackColor(bool on) {
    return on ? WorkspaceTheme::adaptiveColor(0xB0E734, 0xC0FA3D)
              : WorkspaceTheme::adaptiveColor(0xE6EAF0, 0x3A3E47);
}

AdaptiveColor WorkspaceSwitchStyle::knobColor(bool on) {
    return on ? WorkspaceTheme::adaptiveColor(0x182007, 0x1B230C)
              : WorkspaceTheme::adaptiveColor(0x525B67, 0xB2B4BA);
}

WorkspaceSwitchStyle::Layout WorkspaceSwitchStyle::layout(const QRectF& bounds,
                                                          const QSizeF& labelSize) const {
    Layout out;
    const double trackY = bounds.center().y() - kTrackHeight / 2.0;
    // Without a label the track starts at the left edge even if trailing alignment is set, and the
    // label rectangle stays empty.
    if (!showsLabel_) {
        out.track = QRectF(bounds.left(), trackY, kTrackWidth, kTrackHeight);
        return out;
    }
    out.label = QRectF(bounds.left(), bounds.center().y() - labelSize.height() / 2.0, labelSize.width(),
                       labelSize.height());
    // In bounds 170 wide with a label 52 wide, a trailing track starts at max(52 + 8, 170 - 39) =
    // 131, a leading one at 60. When space runs out the first term wins, so the track passes the
    // right edge instead of covering the text.
    const double trackX = alignsTrailing_
                              ? std::max(out.label.right() + kSpacing, bounds.right() - kTrackWidth)
                              : out.label.right() + kSpacing;
    out.track = QRectF(trackX, trackY, kTrackWidth, kTrackHeight);
    return out;
}

QRectF WorkspaceSwitchStyle::knobRect(const QRectF& track, bool on) {
    // On a track from 0 to 39, on gives 39 - 3 - 16 = 20 and off gives 3.
    const double x = on ? track.right() - kKnobInset - kKnobDiameter : track.left() + kKnobInset;
    return QRectF(x, track.center().y() - kKnobDiameter / 2.0, kKnobDiameter, kKnobDiameter);
}

QSizeF WorkspaceSwitchStyle::naturalSize(const QSizeF& labelSize) const {
    if (!showsLabel_) return {kTrackWidth, kTrackHeight};
    return {labelSize.width() + kSpacing + kTrackWidth, std::max(kTrackHeight, labelSize.height())};
}

void WorkspaceSwitchStyle::paint(QPainter& painter, const QRectF& bounds, const QString& label, bool on,
                                 bool enabled) const {
    const QFont font = KitPainting::systemFont(fontSize_);
    const QFontMetricsF fm(font);
    const QSizeF labelSize(std::ceil(fm.horizontalAdvance(label)), std::ceil(fm.height()));
    const Layout l = layout(bounds, labelSize);
    // The caller may go on using this painter, as WorkspaceSwitch does, so font, pen and render
    // hint are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsLabel_) {
        painter.setFont(font);
        painter.setPen(WorkspaceTheme::primaryText().resolve());
        painter.drawText(l.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    }
    // The label is already drawn outside this call, so the opacity reaches track and knob only.
    // The extra 1 on each side leaves room for antialiased edges.
    KitPainting::paintLayer(painter, l.track.adjusted(-1, -1, 1, 1), trackOpacity(enabled), [&](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(RoundedShape::capsule(l.track), trackColor(on).resolve());
        QPainterPath knob;
        knob.addEllipse(knobRect(l.track, on));
        p.fillPath(knob, knobColor(on).resolve());
        p.restore();
    });
    painter.restore();
}

}  // namespace quorvane
