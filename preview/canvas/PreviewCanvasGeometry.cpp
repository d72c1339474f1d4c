/*
 * Computes where the compared images, the divider and its decorations go and how far a scroll step
 * zooms, as pure functions that share no state. A scale becomes a size in points through
 * displayedSize; clampedOffset and imageRect work on such a size, and drawnOffset reads the offset
 * back from a finished rectangle. The backing scale passes through ratio wherever it is used, so
 * an unusable value cannot reach a division.
 */
#include "PreviewCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// A default-constructed QSize is -1 by -1, so both sides are tested for being positive rather than
// non-zero.
bool hasPixels(QSize image) {
    return image.width() > 0 && image.height() > 0;
}

// A positive, finite device pixel ratio; 1 otherwise.
double ratio(double backingScale) {
    return std::isfinite(backingScale) && backingScale > 0 ? backingScale : 1.0;
}

// The handle's and chevrons' sizes.
constexpr double kHandleDiameter = 28;
constexpr double kChevronSide = 12;
// The pill's padding, height, inset and the room it needs beyond its own width.
constexpr double kPillPadding = 16;
constexpr double kPillHeight = 24;
constexpr double kPillInset = 8;
// Covers the inset of 8 on the left and leaves 6 points free between the pill and the divider.
constexpr double kPillClearance = 14;

}  // namespace

double PreviewCanvasGeometry::fitScale(QSizeF bounds, QSize image, double backingScale) {
    // The negated comparisons also turn NaN bounds away. A 400 by 300 view at ratio 2 with a 1600
    // by 800 image gives min(0.5, 0.75) = 0.5, which displayedSize turns into 400 by 200 points.
    if (!hasPixels(image) || !(bounds.width() > 0) || !(bounds.height() > 0)) return 1.0;
    const double b = ratio(backingScale);
    return std::min(bounds.width() * b / image.width(), bounds.height() * b / image.height());
}

QSizeF PreviewCanvasGeometry::displayedSize(double scale, QSize image, double backingScale) {
    if (!hasPixels(image)) return {0, 0};
    const double b = ratio(backingScale);
    return {scale * image.width() / b, scale * image.height() / b};
}

double PreviewCanvasGeometry::lowerZoomLimit(double fit) {
    return std::min(fit, kLowestScale);
}
double PreviewCanvasGeometry::upperZoomLimit(double fit) {
    return std::max(fit, kHighestScale);
}

double PreviewCanvasGeometry::clampedScale(double requested, double fit) {
    const double lower = lowerZoomLimit(fit);
    // An infinite request goes to the limit on its own side; NaN goes to the lower one, because
    // NaN > 0 is false.
    if (!std::isfinite(requested)) return requested > 0 ? upperZoomLimit(fit) : lower;
    return std::min(upperZoomLimit(fit), std::max(requested, lower));
}

QPointF PreviewCanvasGeometry::clampedOffset(QPointF offset, QSizeF displayed, QSizeF bounds) {
    // Half of the overhang on each axis: an image 500 wide in a view 400 wide may shift by 50
    // either way. A smaller image gets the limit 0, which forces it to the centre.
    const double limitX = std::max(0.0, (displayed.width() - bounds.width()) / 2);
    const double limitY = std::max(0.0, (displayed.height() - bounds.height()) / 2);
    return {std::min(limitX, std::max(offset.x(), -limitX)), std::min(limitY, std::max(offset.y(), -limitY))};
}

QPointF PreviewCanvasGeometry::drawnOffset(QRectF bounds, QRectF imageRect) {
    // Subtracts the origin imageRect would use for a zero offset, so what remains includes its
    // rounding.
    return {imageRect.left() - (bounds.center().x() - imageRect.width() / 2),
            imageRect.top() - (bounds.center().y() - imageRect.height() / 2)};
}

QPointF PreviewCanvasGeometry::zoomedOffset(QPointF offset, QPointF point, QRectF bounds, double oldScale,
                                            double newScale) {
    if (!(oldScale > 0) || !std::isfinite(oldScale)) return {0, 0};
    const QPointF a = point - bounds.center();
    const double k = newScale / oldScale;
    // With a = 100, offset 0 and k = 2 the result is -100: the image point that was 100 from the
    // image's centre is now 200 from it and stays under the pointer. The result is not limited
    // here; that takes clampedOffset.
    return {a.x() + (offset.x() - a.x()) * k, a.y() + (offset.y() - a.y()) * k};
}

QRectF PreviewCanvasGeometry::imageRect(QRectF bounds, QSizeF displayed, QPointF offset,
                                        double backingScale) {
    const double b = ratio(backingScale);
    const double x0 = bounds.center().x() - displayed.width() / 2 + offset.x();
    const double y0 = bounds.center().y() - displayed.height() / 2 + offset.y();
    // At ratio 2 an origin of 10.3 becomes round(20.6) / 2 = 10.5.
    return {std::round(x0 * b) / b, std::round(y0 * b) / b, displayed.width(), displayed.height()};
}

double PreviewCanvasGeometry::dividerX(QRectF bounds, double divider, double backingScale) {
    const double b = ratio(backingScale);
    return std::round((bounds.left() + bounds.width() * divider) * b) / b;
}

double PreviewCanvasGeometry::crispLineCentre(double x, double width, double backingScale) {
    const double b = ratio(backingScale);
    const double device = width * b;
    const double whole = std::round(device);
    if (std::abs(device - whole) > 1e-9 || static_cast<long long>(whole) % 2 == 0) return x;
    return x + 0.5 / b;
}

double PreviewCanvasGeometry::dividerAt(double x, QRectF bounds, double current) {
    if (!(bounds.width() > 0)) return current;
    return std::min(std::max((x - bounds.left()) / bounds.width(), 0.0), 1.0);
}

bool PreviewCanvasGeometry::grabsDivider(double x, double dividerX) {
    return std::abs(x - dividerX) <= kDividerGrabDistance;
}

QRectF PreviewCanvasGeometry::dividerStrip(QRectF bounds, double dividerX) {
    return QRectF(dividerX - kDividerGrabDistance, bounds.top(), 2 * kDividerGrabDistance, bounds.height())
        .intersected(bounds);
}

double PreviewCanvasGeometry::scrollFactor(double delta, bool precise) {
    if (precise) return std::pow(kPreciseBase, std::clamp(delta, -kPreciseClamp, kPreciseClamp));
    // The exponent is the delta's sign once |delta| reaches 1, so 120 gives 1.25 and -120 gives
    // 0.8. The floor of 1 avoids 0 / 0: a zero delta gives factor 1.
    return std::pow(kWheelNotchFactor, delta / std::max(std::abs(delta), 1.0));
}

bool PreviewCanvasGeometry::drawsPixelated(QSizeF displayed, QSize pixels, double backingScale) {
    const double b = ratio(backingScale);
    return displayed.width() * b >= pixels.width() && displayed.height() * b >= pixels.height();
}

QRectF PreviewCanvasGeometry::labelPill(QRectF bounds, double textWidth) {
    return {bounds.left() + kPillInset, bounds.top() + kPillInset, textWidth + kPillPadding, kPillHeight};
}

bool PreviewCanvasGeometry::showsLabelPill(QRectF bounds, double dividerX, double textWidth) {
    return dividerX - bounds.left() > textWidth + kPillPadding + kPillClearance;
}

QRectF PreviewCanvasGeometry::handleDisc(QRectF bounds, double dividerX) {
    const double r = kHandleDiameter / 2;
    return {dividerX - r, bounds.center().y() - r, kHandleDiameter, kHandleDiameter};
}

QRectF PreviewCanvasGeometry::leftChevron(QRectF bounds, double dividerX) {
    // Both 12 point squares meet at the divider and fit inside the 28 point handle disc.
    return {dividerX - kChevronSide, bounds.center().y() - kChevronSide / 2, kChevronSide, kChevronSide};
}

QRectF PreviewCanvasGeometry::rightChevron(QRectF bounds, double dividerX) {
    return {dividerX, bounds.center().y() - kChevronSide / 2, kChevronSide, kChevronSide};
}

}  // namespace quorvane
