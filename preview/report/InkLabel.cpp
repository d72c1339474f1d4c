#include "InkLabel.h"

#include "AppearanceContext.h"

namespace quorvane {

InkLabel::InkLabel(const QFont& font, const AdaptiveColor& ink, QWidget* parent) : QLabel(parent), ink_(ink) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyInk();
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &InkLabel::applyInk);
}

void InkLabel::setInk(const AdaptiveColor& ink) {
    ink_ = ink;
    applyInk();
}

void InkLabel::applyInk() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ink_.resolve());
    setPalette(palette);
}

}  // namespace quorvane
