/*
 * Turns a thumbnail image into a clickable area with a hover highlight. The image sits in a padded
 * layout, while the highlight covers the button's full bounds.
 */
#include "PreviewThumbnailButton.h"

#include <QVBoxLayout>

#include "VantoImage.h"
#include "WorkspaceHoverLayer.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

PreviewThumbnailButton::PreviewThumbnailButton(ThumbnailLoader& loader, QWidget* parent)
    : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The button can be reached with the Tab key, but a click leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    image_ = new VantoImage(loader);
    layout->addWidget(image_);
    new WorkspaceHoverLayer(
        this, [](const QRectF& bounds) { return WorkspaceShape::preview().path(bounds); },
        WorkspaceTheme::primaryText(), kHoverStrength);
}

// QAbstractButton declares paintEvent pure virtual, so this override is required although it draws
// nothing.
void PreviewThumbnailButton::paintEvent(QPaintEvent*) {
    // Only the picture (a child) and the hover layer draw.
}

}  // namespace quorvane
