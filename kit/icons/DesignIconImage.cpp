/*
 * Wraps a parsed SVG renderer and draws it fitted into a frame. In its own colours the drawing
 * goes straight to the painter; as a template it is first rendered into an offscreen mask,
 * recoloured there and then drawn as an image. Both ways share the rectangle from fittedRect().
 */
#include "DesignIconImage.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace quorvane {

DesignIconImage::DesignIconImage(std::unique_ptr<QSvgRenderer> renderer) : renderer_(std::move(renderer)) {}
DesignIconImage::~DesignIconImage() = default;

std::shared_ptr<DesignIconImage> DesignIconImage::fromSvg(const QByteArray& svg) {
    auto renderer = std::make_unique<QSvgRenderer>(svg);
    if (!renderer->isValid()) return nullptr;
    renderer->setAspectRatioMode(Qt::KeepAspectRatio);
    return std::shared_ptr<DesignIconImage>(new DesignIconImage(std::move(renderer)));
}

QSizeF DesignIconImage::naturalSize() const {
    return renderer_->viewBoxF().size();
}

QRectF DesignIconImage::fittedRect(const QRectF& frame) const {
    QSizeF size = naturalSize();
    // A drawing without a usable view box has no ratio to keep, so it gets the whole frame.
    if (size.isEmpty()) return frame;
    // A 24 by 12 drawing in a 48 by 48 frame becomes 48 by 24 and starts 12 below the top.
    size.scale(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center().x() - size.width() / 2.0, frame.center().y() - size.height() / 2.0,
                  size.width(), size.height());
}

void DesignIconImage::paint(QPainter& painter, const QRectF& frame,
                            std::optional<QColor> templateColor) const {
    const QRectF target = fittedRect(frame);
    if (target.isEmpty()) return;
    if (!templateColor) {
        renderer_->render(&painter, target);
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The hypotenuse is the painter's horizontal scale and is unaffected by rotation. With a pixel
    // ratio of 2 and a scale of 1.5, a 14-point target gets a 42-pixel mask; a painter that
    // shrinks still gets full device resolution.
    const double scale =
        dpr * std::max(1.0, std::hypot(painter.transform().m11(), painter.transform().m12()));
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(target.width() * scale))),
                       std::max(1, static_cast<int>(std::ceil(target.height() * scale))));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        renderer_->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn keeps the alpha already in the mask and replaces its colour. The fill is opaque
        // because the colour's own alpha is applied once, as opacity, when the mask is drawn.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), templateColor->rgb() | 0xFF000000u);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * templateColor->alphaF());
    painter.drawImage(target, mask);
    painter.restore();
}

}  // namespace quorvane
