/*
 * Shows one picture and loads it lazily: setSource resets the state and schedules a paint, the
 * paint asks the loader, and the answer comes back through thumbnailLoaded or thumbnailDropped.
 * The flags requested_ and done_ keep repeated paints from asking twice.
 */
#include "VantoImage.h"

#include <QPainter>

#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "RoundedShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

VantoImage::VantoImage(ThumbnailLoader& loader, QWidget* parent) : QWidget(parent), loader_(loader) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    KitAccessibility::setDecorative(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

VantoImage::~VantoImage() {
    loader_.cancel(this);
}

void VantoImage::setSource(const ThumbnailRequest& request, std::optional<int64_t> identity) {
    if (hasSource_ && request.loadKey() == request_.loadKey() && request.pixelLimit == request_.pixelLimit &&
        identity == identity_)
        return;
    loader_.cancel(this);
    request_ = request;
    identity_ = identity;
    hasSource_ = true;
    requested_ = false;
    done_ = false;
    if (!image_.isNull()) {
        image_ = QImage();
        emit imageChanged();
    }
    update();
}

QRectF VantoImage::aspectFit(const QSizeF& imageSize, const QRectF& bounds) {
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || bounds.width() <= 0 || bounds.height() <= 0)
        return QRectF(bounds.center(), QSizeF(0, 0));
    // The smaller ratio wins, so neither side overflows: 400x200 in 100x100 gives min(0.25, 0.5) =
    // 0.25, a 100x50 picture with 25 free above and below.
    const double scale = std::min(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
    const QSizeF size(imageSize.width() * scale, imageSize.height() * scale);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
                  size.width(), size.height());
}

bool VantoImage::wantsThumbnail() const {
    return isVisible() && !visibleRegion().isEmpty();
}

void VantoImage::thumbnailLoaded(const ThumbnailRequest& request, const QImage& image) {
    // The request does not contain the identity, so after an identity-only change this test would
    // accept the old answer; the cancel in setSource covers that case.
    if (!(request == request_)) return;
    requested_ = false;
    // Set for a null image too, so a file that gives no picture keeps the placeholder instead of
    // being asked for at each paint.
    done_ = true;
    image_ = image;
    emit imageChanged();
    update();
}

void VantoImage::thumbnailDropped(const ThumbnailRequest& request) {
    if (request == request_) requested_ = false;
}

void VantoImage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A finished picture survives hiding because done_ stays set; an open request is withdrawn,
    // and the first paint after showing makes a new one.
    if (requested_) {
        loader_.cancel(this);
        requested_ = false;
    }
}

void VantoImage::paintEvent(QPaintEvent*) {
    // Drawn means on screen: now the picture is worth loading.
    if (hasSource_ && !done_ && !requested_) {
        // Set before the call: an answer delivered inside request() clears the flag, and setting
        // it afterwards would leave the view loading for good.
        requested_ = true;
        loader_.request(this, request_);
    }
    QPainter painter(this);
    const QRectF bounds(rect());
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        if (cornerRadius_ > 0) painter.setClipPath(RoundedShape::continuousRect(bounds, cornerRadius_));
        painter.drawImage(aspectFit(QSizeF(image_.size()), bounds), image_);
        return;
    }
    const QRectF icon(bounds.center().x() - kPlaceholderSize / 2, bounds.center().y() - kPlaceholderSize / 2,
                      kPlaceholderSize, kPlaceholderSize);
    QColor ink = WorkspaceTheme::secondaryText().resolve();
    ink.setAlphaF(ink.alphaF() * kPlaceholderOpacity);
    DesignIcon::paint(painter, icon, QStringLiteral("photo"), true, ink);
}

}  // namespace quorvane
