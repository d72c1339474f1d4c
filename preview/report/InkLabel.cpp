#include "InkLabel.h"

#include "AppearanceContext.h"

namespace quorvane {

InkLabel::InkLabel(const QFont& font, const AdaptiveColor& ink, QWidget* parent) : QLabel(parent), ink_(ink) {
    setTextFormat(Qt::PlainText);
    // Its own role: inside a button a widget would otherwise draw in the button
    // text colour.
    setForegroundRole(QPalette::WindowText);
    setFont(font);
    applyInk();
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &InkLabel::applyInk);
}

void InkLabel::setInk(const AdaptiveColor& ink) {
    ink_ = ink;
    applyInk();
}

void InkLabel::setInkOpacity(double opacity) {
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    applyInk();
}

void InkLabel::applyInk() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ink_.withOpacity(opacity_).resolve());
    setPalette(palette);
}

}  // namespace quorvane
