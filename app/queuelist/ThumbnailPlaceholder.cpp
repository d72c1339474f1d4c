/*
 * Paints a fixed photo icon and keeps the given source and identity for callers to read back.
 */
#include "ThumbnailPlaceholder.h"

#include <QPainter>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "WorkspaceTheme.h"

namespace quorvane {

ThumbnailPlaceholder::ThumbnailPlaceholder(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    KitAccessibility::setDecorative(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// No repaint is asked for, since paintEvent uses neither value.
void ThumbnailPlaceholder::setImage(const std::string& source, std::optional<int64_t> identity) {
    source_ = source;
    identity_ = identity;
}

void ThumbnailPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = WorkspaceTheme::secondaryText().resolve();
    // Scales the ink's own alpha: 0.5 would become 0.3.
    ink.setAlphaF(static_cast<float>(ink.alphaF() * kIconOpacity));
    // In the 28 by 34 frame the 16-point icon starts at 6, 9.
    DesignIcon::paint(painter,
                      QRectF((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                      QStringLiteral("photo"), true, ink);
}

}  // namespace quorvane
