// Text colours of the window's own labels, re-applied when the look changes
// between light and dark (the kit's widgets follow it themselves).
#ifndef QUORVANE_TEXT_INK_H
#define QUORVANE_TEXT_INK_H

#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include "WorkspaceTheme.h"

namespace quorvane {

inline constexpr const char* kSecondaryInkProperty = "quorvaneSecondaryInk";

// Draws the label in the secondary text colour, now and after every restyle.
inline void useSecondaryInk(QLabel* label) {
    label->setProperty(kSecondaryInkProperty, true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, WorkspaceTheme::secondaryText().resolve());
    label->setPalette(palette);
}

// Applies the current look's text colours to `root` and every marked label in it.
inline void restyleInk(QWidget* root) {
    QPalette palette = root->palette();
    const QColor primary = WorkspaceTheme::primaryText().resolve();
    palette.setColor(QPalette::WindowText, primary);
    palette.setColor(QPalette::Text, primary);
    palette.setColor(QPalette::ButtonText, primary);
    root->setPalette(palette);
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->property(kSecondaryInkProperty).toBool()) useSecondaryInk(label);
    }
}

}  // namespace quorvane

#endif
