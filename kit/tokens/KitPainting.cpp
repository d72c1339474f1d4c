/*
 * Draws group opacity, inner borders and soft shadows with QPainter, going through an offscreen
 * image where a direct draw cannot give the effect. paintLayer and paintShadow size that image in
 * device pixels and place it in logical coordinates through its device pixel ratio, so the result
 * stays sharp on scaled screens. paintShadow passes its image to gaussianBlur, which counts in raw
 * pixels and therefore needs a sigma scaled by the same ratio.
 */
#include "KitPainting.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

void KitPainting::paintLayer(QPainter& painter, const QRectF& bounds, double opacity,
                             const std::function<void(QPainter&)>& draw) {
    // At full opacity draw works on the caller's painter, so nothing is cut at bounds; the layer
    // used below that opacity drops whatever falls outside its area.
    if (opacity >= 1.0) {
        draw(painter);
        return;
    }
    if (opacity <= 0.0 || bounds.isEmpty()) return;
    const QRect area = bounds.toAlignedRect();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHints(painter.renderHints());
        p.setFont(painter.font());
        // Lets draw keep using the caller's coordinates: the area's top left lands on the layer's
        // origin.
        p.translate(-area.topLeft());
        draw(p);
    }
    painter.save();
    // Multiplied so that nested layers compound: 0.5 on a painter already at 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

void KitPainting::strokeInside(QPainter& painter, const QPainterPath& insetOutline, const QColor& color,
                               double width) {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(insetOutline);
    painter.restore();
}

// The box radius r solves the relation below for w = 2r + 1: sigma 4 gives (sqrt(65) - 1) / 2 =
// 3.53, rounded to 4, so the box is 9 pixels wide. It is never narrower than 3.
void KitPainting::gaussianBlur(QImage& image, double sigma) {
    if (sigma <= 0.0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w approximate a Gaussian with sigma^2 = (w^2 - 1) / 4.
    const int radius =
        std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const int w = image.width();
    const int h = image.height();
    std::vector<uint32_t> line(static_cast<size_t>(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h;
        const int count = horizontal ? h : w;
        for (int n = 0; n < count; ++n) {
            auto pixel = [&](int i) -> uint32_t& {
                return horizontal ? reinterpret_cast<uint32_t*>(image.scanLine(n))[i]
                                  : reinterpret_cast<uint32_t*>(image.scanLine(i))[n];
            };
            // Sums are taken from this copy, because pixels written back in place would feed
            // blurred values into the running window.
            for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = pixel(i);
            int sum[4] = {0, 0, 0, 0};
            const auto add = [&](int i, int sign) {
                // Positions beyond the ends add nothing while the divisor stays the same, so they
                // count as transparent and the image fades at its edges.
                if (i < 0 || i >= length) return;
                const uint32_t v = line[static_cast<size_t>(i)];
                for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((v >> (8 * c)) & 0xFF);
            };
            // Fills the window around pixel 0. Each later step drops one pixel and adds one, so
            // the cost per pixel does not grow with the radius.
            for (int i = -radius; i <= radius; ++i) add(i, 1);
            const int div = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                uint32_t out = 0;
                // Adding half the divisor rounds to nearest: a sum of 14 over 9 gives 18 / 9 = 2,
                // not 1.
                for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>((sum[c] + div / 2) / div) << (8 * c);
                pixel(i) = out;
                add(i - radius, -1);
                add(i + radius + 1, 1);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

void KitPainting::paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color,
                              double blurRadius, double dx, double dy) {
    const double sigma = blurRadius / 2.0;
    // Room for the blur to fade out: blurRadius 8 gives sigma 4 and a margin of 13.
    const double margin = std::ceil(3.0 * sigma) + 1.0;
    const QRectF box = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QRect area = box.toAlignedRect();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(-area.topLeft());
        p.fillPath(shape, color);
    }
    gaussianBlur(layer, sigma * dpr);
    // Set only now because p was scaled by hand; set earlier, the ratio would have enlarged the
    // shape twice.
    layer.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(area.left() + dx, area.top() + dy), layer);
}

QFont KitPainting::systemFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Qt takes whole pixel sizes above zero, so 12.5 becomes 13 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

}  // namespace quorvane
