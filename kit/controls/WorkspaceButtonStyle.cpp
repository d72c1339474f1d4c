/*
 * Turns a kind, an enabled flag and a label into sizes, colours and finally pixels. The static
 * tables metrics and colors hold the differences between kinds, and paint draws whatever parts the
 * colour table fills in. Callers size their widget from capsuleSize plus shadowMargins and then
 * pass paint the capsule without those margins. The only state is the kind, so a change of kind
 * needs a new layout and repaint from the owner.
 */
#include "WorkspaceButtonStyle.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "KitPainting.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

using Kind = WorkspaceButtonStyle::Kind;

// The values are font size, horizontal padding, minimum width and minimum height, in that order.
WorkspaceButtonStyle::Metrics WorkspaceButtonStyle::metrics(Kind kind) {
    if (kind == Kind::Primary) return {16, 20, 236, 48};
    return {12, 12, 0, controlHeight};
}

// Each result lists fill, gradient, border, foreground and shadow in that order; an empty entry
// makes paint skip that part. A kind needs either a fill or a gradient to have a background.
WorkspaceButtonStyle::Colors WorkspaceButtonStyle::colors(Kind kind, bool enabled) {
    const auto& T = WorkspaceTheme::primaryText;
    switch (kind) {
        case Kind::Neutral:
            return {WorkspaceTheme::controlFill(), std::nullopt, WorkspaceTheme::hairline(),
                    enabled ? T() : WorkspaceTheme::secondaryText(), std::nullopt};
        case Kind::Quiet:
            return {WorkspaceTheme::quietFill(), std::nullopt, std::nullopt,
                    enabled ? T() : WorkspaceTheme::secondaryText(), std::nullopt};
        // Disabled, the label keeps the selected text colour at 0.65 opacity, where the other
        // kinds change to secondary text.
        case Kind::Selected: {
            const AdaptiveColor text(WorkspaceTheme::selectedText());
            return {WorkspaceTheme::selectedFill(), std::nullopt, std::nullopt,
                    enabled ? text : text.withOpacity(0.65), std::nullopt};
        }
        case Kind::UpdateAvailable:
            if (!enabled)
                return {WorkspaceTheme::quietFill(), std::nullopt, std::nullopt,
                        WorkspaceTheme::secondaryText(), std::nullopt};
            return {WorkspaceTheme::adaptiveColor(0xEAF3CD, 0x303B25), std::nullopt,
                    WorkspaceTheme::adaptiveColor(0x79A527, 0x9AC842),
                    WorkspaceTheme::adaptiveColor(0x405A10, 0xCEF17B), std::nullopt};
        // Disabled, this kind loses gradient, border and shadow and takes the quiet fill, but
        // metrics and shadowMargins ignore the enabled state, so the button keeps its size.
        case Kind::Primary:
            if (!enabled)
                return {WorkspaceTheme::quietFill(), std::nullopt, std::nullopt,
                        WorkspaceTheme::secondaryText(), std::nullopt};
            return {std::nullopt,
                    Gradient{WorkspaceTheme::adaptiveColor(0xC4F34C, 0xD1FF60),
                             WorkspaceTheme::adaptiveColor(0xB0E734, 0xC0FA3D)},
                    WorkspaceTheme::adaptiveColor(0x64831B, 0xECFFB0, 0.22, 0.24),
                    WorkspaceTheme::adaptiveColor(0x182007, 0x1B230C),
                    Shadow{WorkspaceTheme::adaptiveColor(0x537419, 0xBBF738, 0.18, 0.19), 6.0, 0.0, 2.0}};
    }
    // Reached only by a value that is none of the enumerators, which then looks neutral.
    return colors(Kind::Neutral, enabled);
}

AdaptiveColor WorkspaceButtonStyle::hoverInk(Kind kind) {
    if (kind == Kind::Primary) return AdaptiveColor(QColor(Qt::white));
    return WorkspaceTheme::primaryText();
}

QFont WorkspaceButtonStyle::font() const {
    return KitPainting::systemFont(metrics(kind_).fontSize, QFont::DemiBold);
}

// A label 100.3 wide becomes 101. Neutral adds 2 * 12 and gets 125; primary adds 2 * 20, gets 141
// and is raised to its minimum of 236.
QSizeF WorkspaceButtonStyle::capsuleSize(const QString& label) const {
    const Metrics m = metrics(kind_);
    const QFontMetricsF fm(font());
    const double width = std::ceil(fm.horizontalAdvance(label)) + 2.0 * m.horizontalPadding;
    const double height = std::ceil(fm.height());
    return {std::max(width, m.minimumWidth), std::max(height, m.minimumHeight)};
}

// Must match the shadow in colors: with blur 6 and a fall of 2, the top needs 6 - 2 = 4 and the
// bottom 6 + 2 = 8.
QMarginsF WorkspaceButtonStyle::shadowMargins() const {
    if (kind_ != Kind::Primary) return {};
    // The shadow's blur reaches about one blur radius; it falls 2 points down.
    return {6, 4, 6, 8};
}

void WorkspaceButtonStyle::paint(QPainter& painter, const QRectF& capsule, const QString& label, bool enabled,
                                 bool pressed, double hoverOpacity) const {
    const Colors c = colors(kind_, enabled);
    const Metrics m = metrics(kind_);
    const QPainterPath outline = RoundedShape::capsule(capsule);
    // Covers the shadow and 2 points more on each side: a primary capsule grows by 8 left and
    // right, 6 above and 10 below, the other kinds by 2 all round.
    const QRectF layerBounds = capsule.marginsAdded(shadowMargins()).adjusted(-2, -2, 2, 2);

    KitPainting::paintLayer(painter, layerBounds, pressed ? kPressedOpacity : 1.0, [&](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Background.
        if (c.shadow)
            KitPainting::paintShadow(p, outline, c.shadow->color.resolve(), c.shadow->blurRadius,
                                     c.shadow->dx, c.shadow->dy);
        if (c.gradient) {
            // Both ends have the same y, so the colour changes only from left to right, over
            // exactly the capsule's width.
            QLinearGradient gradient(capsule.left(), 0, capsule.right(), 0);
            gradient.setColorAt(0.0, c.gradient->leading.resolve());
            gradient.setColorAt(1.0, c.gradient->trailing.resolve());
            p.fillPath(outline, gradient);
        } else if (c.fill) {
            p.fillPath(outline, c.fill->resolve());
        }
        // The path is inset by half the line width: in a capsule 29 high it runs from 0.5 to 28.5,
        // so a one-point line centred on it stays within the edge.
        if (c.border)
            KitPainting::strokeInside(p, RoundedShape::capsule(capsule.adjusted(0.5, 0.5, -0.5, -0.5)),
                                      c.border->resolve());
        // Label, on one line, elided when the capsule is too narrow.
        p.setFont(font());
        p.setPen(c.foreground.resolve());
        // In a capsule narrower than its padding this width is negative, for example 20 - 24 = -4,
        // hence the clamp to 0 before eliding.
        const QRectF textRect = capsule.adjusted(m.horizontalPadding, 0, -m.horizontalPadding, 0);
        const QString shown =
            QFontMetricsF(p.font()).elidedText(label, Qt::ElideRight, std::max(0.0, textRect.width()));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        // Hover layer over content and background.
        if (hoverOpacity > 0.0) {
            QColor ink = hoverInk(kind_).resolve();
            // hoverOpacity already includes the strength, so an opaque ink ends at alpha 0.08 when
            // fully shown and passes 0.04 halfway up.
            ink.setAlphaF(static_cast<float>(ink.alphaF() * hoverOpacity));
            p.fillPath(outline, ink);
        }
        p.restore();
    });
}

}  // namespace quorvane
