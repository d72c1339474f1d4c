/*
 * Turns wheel, pinch, drag and window events into a scale, an offset and a divider position, and
 * paints from these values. Zooming, resizing and screen changes pass through refresh(), which
 * derives the scale, clamps the offset and queues the report to the toolbar's model. Drags change
 * only the offset or the divider, so they just repaint. Painting places both images in one
 * rectangle and clips each to its side of the divider, drawing strong reductions from cached
 * halved copies.
 */
#include "PreviewCanvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "DesignIconImage.h"
#include "KitPainting.h"
#include "PreviewCanvasGeometry.h"
#include "PreviewZoom.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

using G = PreviewCanvasGeometry;

// The divider: a 3-point black halo at 65 % under a 1-point white line.
constexpr double kHaloWidth = 3;
constexpr double kHaloOpacity = 0.65;
constexpr double kLineWidth = 1;
// The pill's text size and corner radius.
constexpr double kLabelFontSize = 11;
constexpr double kPillRadius = 12;

// The canvas is an image to assistive technology.
QAccessibleInterface* canvasAccessible(const QString& className, QObject* object) {
    // The name is the meta-object's, namespace included, so it must follow a rename of the class.
    // A null return leaves the object to the other factories.
    if (className == QLatin1String("quorvane::PreviewCanvas") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

void installAccessibleFactory() {
    // The static initializer runs once, however many canvases are made.
    static const bool installed = [] {
        QAccessible::installFactory(canvasAccessible);
        return true;
    }();
    (void)installed;
}

// The surface of the handle and pill: white in the light look, the dark window
// surface in the dark look; the ink of the chevrons and the label: primary text.
QColor surfaceColour() {
    return AdaptiveColor(QColor(Qt::white), WorkspaceTheme::solidSurface().dark()).resolve();
}
QColor inkColour() {
    return WorkspaceTheme::primaryText().resolve();
}

// Compares identity, not pixels: copies that share their data have the same cache key, while the
// same picture decoded twice counts as two images. Two null images are equal.
bool sameImage(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.cacheKey() == b.cacheKey();
}

}  // namespace

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory();
    setAccessibleName(QString::fromUtf8(kAccessibleName));
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // follow the regions on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Only the image is drawn: the sheet's backdrop shows around it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The overlay's colours are resolved at each paint, so a repaint is enough to follow a change
    // of appearance.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

PreviewCanvas::~PreviewCanvas() = default;

void PreviewCanvas::setContent(QImage image, QImage compressed, bool comparing,
                               std::optional<QString> comparisonLabel) {
    image_ = std::move(image);
    compressed_ = std::move(compressed);
    comparing_ = comparing;
    comparisonLabel_ = std::move(comparisonLabel);
    // Reductions of images no longer shown are let go at once.
    if (!sameImage(image_, reductions_[0].levels.empty() ? QImage() : reductions_[0].levels.front()))
        reductions_[0] = {};
    if (!sameImage(compressed_, reductions_[1].levels.empty() ? QImage() : reductions_[1].levels.front()))
        reductions_[1] = {};
}

void PreviewCanvas::setDivider(double divider) {
    // The finite test is needed because NaN would pass through both clamps unchanged. So 1.4
    // becomes 1, but NaN and infinity become 0.5.
    divider_ = std::isfinite(divider) ? std::min(std::max(divider, 0.0), 1.0) : 0.5;
    update();
}

double PreviewCanvas::backingScale() const {
    const QWidget* top = window();
    if (top == nullptr || top->windowHandle() == nullptr) return 1.0;
    return devicePixelRatioF();
}

QPointF PreviewCanvas::centre() const {
    // Converted to QRectF first because QRect's centre is rounded to whole points: a width of 800
    // gives 400 here, but 399 from QRect.
    return QRectF(rect()).center();
}

double PreviewCanvas::fitScale() const {
    return G::fitScale(QSizeF(size()), image_.size(), backingScale());
}

QSizeF PreviewCanvas::displayedSize() const {
    // The scale counts device pixels, the result points: at scale 1 on a screen of ratio 2, an
    // image 1000 pixels wide takes 500 points.
    return G::displayedSize(scale_, image_.size(), backingScale());
}

double PreviewCanvas::lowerZoomLimit() const {
    return G::lowerZoomLimit(fitScale());
}

double PreviewCanvas::upperZoomLimit() const {
    return G::upperZoomLimit(fitScale());
}

QRectF PreviewCanvas::imageRect() const {
    return G::imageRect(QRectF(rect()), displayedSize(), offset_, backingScale());
}

double PreviewCanvas::dividerX() const {
    return G::dividerX(QRectF(rect()), divider_, backingScale());
}

void PreviewCanvas::zoomTo(double requested, QPointF point) {
    if (image_.isNull()) return;
    const double next = G::clampedScale(requested, fitScale());
    // The zoom keeps fixed the image point the user sees under `point`: it starts
    // from where the image is drawn (its origin on a device pixel), so the rounding
    // of one step is never magnified by the next and the point stays within half a
    // device pixel.
    const QRectF bounds(rect());
    // Must run before scale_ changes: imageRect() and the old-scale argument both describe the
    // image as it is drawn now.
    offset_ = G::zoomedOffset(G::drawnOffset(bounds, imageRect()), point, bounds, scale_, next);
    // Cleared before refresh(), which would otherwise put the fitted scale back over the requested
    // one.
    fitting_ = false;
    scale_ = next;
    refresh();
}

void PreviewCanvas::refresh() {
    // Recorded so that the next paint does not take this ratio for an unnoticed screen change.
    seenBackingScale_ = backingScale();
    if (fitting_) scale_ = fitScale();
    // The scale has to be settled first, since the displayed size that bounds the offset depends
    // on it.
    offset_ = G::clampedOffset(offset_, displayedSize(), QSizeF(size()));
    updateCursor();
    update();
    // Published later, on its own turn of the event loop, reading the state then.
    QMetaObject::invokeMethod(this, &PreviewCanvas::publishZoomState, Qt::QueuedConnection);
}

void PreviewCanvas::publishZoomState() {
    // A publish call may run code that destroys the model. The QPointer then turns null, which is
    // why it is tested again before the second and third write.
    QPointer<PreviewZoom> zoom = zoom_;
    if (!zoom) return;
    const std::optional<double> scale = image_.isNull() ? std::nullopt : std::optional<double>(scale_);
    const double fit = fitScale();
    // Several refreshes in one turn queue several calls; the first writes the latest state and the
    // later ones find nothing left to change.
    if (zoom->scale() != scale) zoom->publishScale(scale);
    // Strict comparisons: exactly at a limit the matching action is off. Without an image both
    // flags are false.
    const bool shrink = scale.has_value() && *scale > G::lowerZoomLimit(fit);
    const bool enlarge = scale.has_value() && *scale < G::upperZoomLimit(fit);
    if (zoom && zoom->canShrink() != shrink) zoom->publishCanShrink(shrink);
    if (zoom && zoom->canEnlarge() != enlarge) zoom->publishCanEnlarge(enlarge);
}

// One axis is enough, and an image exactly as large as the view does not overflow.
bool PreviewCanvas::overflows() const {
    const QSizeF shown = displayedSize();
    return shown.width() > width() || shown.height() > height();
}

Qt::CursorShape PreviewCanvas::cursorShapeAt(QPointF point) const {
    // Drags are tested before the regions, so the cursor keeps its shape when the pointer leaves
    // the strip or the image during one.
    if (dragPoint_) return Qt::ClosedHandCursor;
    if (draggingDivider_) return Qt::SplitHCursor;
    if (image_.isNull()) return Qt::ArrowCursor;
    // The divider strip lies over the open-hand area and wins inside it.
    if (comparing_ && G::dividerStrip(QRectF(rect()), dividerX()).contains(point)) return Qt::SplitHCursor;
    if (overflows()) return Qt::OpenHandCursor;
    return Qt::ArrowCursor;
}

void PreviewCanvas::updateCursor() {
    // A refresh can come when no pointer position is held, for instance after the pointer left;
    // the global position stands in then.
    const QPointF pointer = pointer_.value_or(mapFromGlobal(QCursor::pos()));
    const Qt::CursorShape shape = cursorShapeAt(pointer);
    // The arrow is expressed by having no cursor of its own, so the parent's applies. Both
    // branches skip the call when nothing would change, as this runs on every hover move.
    if (shape == Qt::ArrowCursor) {
        if (testAttribute(Qt::WA_SetCursor)) unsetCursor();
    } else if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != shape) {
        setCursor(shape);
    }
}

bool PreviewCanvas::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::NativeGesture: {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            // The gesture's value is a relative change: 0.1 at scale 2 requests 2.2. Other native
            // gestures are accepted too, but have no effect.
            if (gesture->gestureType() == Qt::ZoomNativeGesture && !image_.isNull())
                zoomTo(scale_ * (1 + gesture->value()), gesture->position());
            event->accept();
            return true;
        }
        case QEvent::ScreenChangeInternal:
        case QEvent::WindowChangeInternal: {
            // QWidget handles the change first, so refresh() reads the ratio and size that hold
            // afterwards.
            const bool handled = QWidget::event(event);
            refresh();
            return handled;
        }
        case QEvent::ParentAboutToChange:
            // The mouse release may not reach the canvas once its parent changes, and the drag
            // would stay open.
            endGesture();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A fitted image takes the new fit scale; a freely zoomed one keeps its scale and only has its
    // offset clamped.
    refresh();
}

void PreviewCanvas::wheelEvent(QWheelEvent* event) {
    // Accepted before the checks, so that a wheel event ignored here does not scroll a parent
    // instead.
    event->accept();
    if (image_.isNull() || event->phase() == Qt::ScrollMomentum) return;
    // A device with pixel deltas (a touchpad) scrolls in points; a wheel in notches
    // of 120 eighths of a degree.
    const bool precise = !event->pixelDelta().isNull();
    // Only the vertical part counts: an angle delta of 240 is 2 notches, and a purely horizontal
    // scroll gives 0 and ends below.
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    if (delta == 0) return;
    zoomTo(scale_ * G::scrollFactor(delta, precise), event->position());
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    // Other buttons, and a second press during a drag, are swallowed without touching the drag in
    // progress.
    if (event->button() != Qt::LeftButton || isPanning() || draggingDivider_) {
        event->accept();
        return;
    }
    event->accept();
    const QPointF p = event->position();
    pointer_ = p;
    // Tested before panning, so a press near the divider moves the divider even over an image that
    // overflows.
    if (comparing_ && G::grabsDivider(p.x(), dividerX())) {
        draggingDivider_ = true;
    } else if (overflows()) {
        dragPoint_ = p;
    } else {
        return;
    }
    updateCursor();
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPointF p = event->position();
    pointer_ = p;
    if (draggingDivider_) {
        // The divider follows the pointer's absolute position, whereas the pan below adds up the
        // steps between events.
        divider_ = G::dividerAt(p.x(), QRectF(rect()), divider_);
    } else if (dragPoint_) {
        offset_ += p - *dragPoint_;
        // Advances even when the clamp swallows the step. After dragging 30 points past the edge,
        // moving back 5 shifts the image by 5 at once.
        dragPoint_ = p;
        offset_ = G::clampedOffset(offset_, displayedSize(), QSizeF(size()));
    } else {
        // Hovering: the cursor follows the regions.
        updateCursor();
        return;
    }
    // No refresh() is needed: a drag leaves the scale alone, so the toolbar's state stays valid.
    update();
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Stored before the drag ends, because endGesture() picks the new cursor from this position.
    pointer_ = event->position();
    if (event->button() == Qt::LeftButton) endGesture();
}

void PreviewCanvas::hideEvent(QHideEvent* event) {
    // A canvas hidden during a drag may never receive the release.
    endGesture();
    QWidget::hideEvent(event);
}

void PreviewCanvas::leaveEvent(QEvent* event) {
    // A drag keeps following the pointer outside; hovering does not.
    if (!isPanning() && !draggingDivider_) pointer_.reset();
    QWidget::leaveEvent(event);
}

void PreviewCanvas::endGesture() {
    // With no drag open this does nothing, so hide, reparent and release may each call it. Both
    // drag fields are cleared before the cursor is chosen from them.
    if (!dragPoint_ && !draggingDivider_) return;
    dragPoint_.reset();
    draggingDivider_ = false;
    updateCursor();
}

// Halves step by step while both sides still cover the requested size. For 900 x 675, a 4000 x
// 3000 image goes to 2000 x 1500 and 1000 x 750, then stops because 500 is below 900. The returned
// reference points into the cache and holds only until that slot changes.
const QImage& PreviewCanvas::reducedFor(int slot, const QImage& image, QSizeF deviceSize) {
    Reductions& cache = reductions_[slot];
    if (cache.levels.empty() || !sameImage(cache.levels.front(), image)) cache.levels = {image};
    size_t level = 0;
    while (true) {
        const QImage& current = cache.levels[level];
        const int w = current.width() / 2, h = current.height() / 2;
        if (w < 1 || h < 1 || w < deviceSize.width() || h < deviceSize.height()) break;
        // Levels are made on first need and reused by later paints. The append may move the
        // vector's storage, so `current` must not be used after it.
        if (level + 1 == cache.levels.size())
            cache.levels.push_back(current.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The null level stays in the cache, so the failed scaling is not tried again at every
        // paint of this image.
        if (cache.levels[level + 1].isNull()) break;  // no memory for it: draw from the larger one
        ++level;
    }
    return cache.levels[level];
}

void PreviewCanvas::drawImage(QPainter& painter, int slot, const QImage& image, const QRectF& target,
                              const QRectF& clip) {
    const double b = backingScale();
    painter.save();
    // Intersecting keeps the outline clip that paintEvent() may have set; the restore at the end
    // frees the other half from this clip.
    painter.setClipRect(clip, Qt::IntersectClip);
    if (G::drawsPixelated(target.size(), image.size(), b)) {
        // Magnified or 1:1: every image pixel a hard-edged block of device pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The target is in points, the reduction is chosen in device pixels: 400 points at ratio 2
        // need at least 800 pixels.
        const QImage& source = reducedFor(slot, image, target.size() * b);
        painter.drawImage(target, source);
    }
    painter.restore();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    if (backingScale() != seenBackingScale_) {
        // Moved to a screen of another ratio without a screen-change event: follow it.
        seenBackingScale_ = backingScale();
        // Same order as in refresh(), but without its update(), which would request another
        // repaint from within this one.
        if (fitting_) scale_ = fitScale();
        offset_ = G::clampedOffset(offset_, displayedSize(), QSizeF(size()));
        QMetaObject::invokeMethod(this, &PreviewCanvas::publishZoomState, Qt::QueuedConnection);
    }
    QPainter painter(this);
    const QRectF bounds(rect());
    if (clipOutline_) painter.setClipPath(clipOutline_(bounds));
    const QRectF target = imageRect();
    // With no compressed image to show, the original fills the view and neither divider nor label
    // is drawn.
    if (!comparing_ || compressed_.isNull()) {
        drawImage(painter, 0, image_, target, bounds);
        return;
    }
    const double split = dividerX();
    // Both images get the full target and differ only in their clip, so matching details meet at
    // the divider. With the split at 200 in an 800-point view, the clips run from 0 to 200 and
    // from 200 to 800.
    drawImage(painter, 0, image_, target,
              QRectF(bounds.left(), bounds.top(), split - bounds.left(), bounds.height()));
    drawImage(painter, 1, compressed_, target,
              QRectF(split, bounds.top(), bounds.right() - split, bounds.height()));
    drawOverlay(painter);
}

void PreviewCanvas::drawOverlay(QPainter& painter) {
    const QRectF bounds(rect());
    const double x = dividerX();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // The divider: halo, then line, each on whole device pixels where it can be.
    const double b = backingScale();
    auto stroke = [&](const QColor& colour, double width) {
        // Computed for each width, since the centre that puts the edges on whole device pixels
        // depends on the line's thickness.
        const double cx = G::crispLineCentre(x, width, b);
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QLineF(cx, bounds.top(), cx, bounds.top() + bounds.height()));
    };
    QColor halo(Qt::black);
    halo.setAlphaF(kHaloOpacity);
    // The halo goes first; the white line then covers its middle and leaves about one point of
    // black on each side.
    stroke(halo, kHaloWidth);
    stroke(QColor(Qt::white), kLineWidth);

    const QColor surface = surfaceColour();
    const QColor ink = inkColour();

    // The handle and its chevrons, tinted with the ink.
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    // Drawn after the divider, so the disc hides the line behind the handle.
    painter.drawEllipse(G::handleDisc(bounds, x));
    for (const auto& [name, square] :
         {std::pair<const char*, QRectF>{"chevron-left", G::leftChevron(bounds, x)},
          {"chevron-right", G::rightChevron(bounds, x)}}) {
        // An icon that cannot be had is skipped, leaving the handle without that chevron.
        if (auto icon = DesignIcon::cachedImage(QString::fromLatin1(name))) {
            painter.save();
            painter.setClipRect(square);
            icon->paint(painter, square, ink);
            painter.restore();
        }
    }

    // "原图" over the original side, when the divider leaves it room.
    const QString label = QString::fromUtf8(kOriginalLabel);
    const QFont font = KitPainting::systemFont(kLabelFontSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(label);
    const double th = metrics.height();
    // The measured text width decides both whether the pill has room and how wide it is, so the
    // two calls must get the same value.
    if (G::showsLabelPill(bounds, x, tw)) {
        const QRectF pill = G::labelPill(bounds, tw);
        painter.setBrush(surface);
        painter.drawRoundedRect(pill, kPillRadius, kPillRadius);
        painter.setFont(font);
        // Set only after the pill is filled, which relies on the pen still being off to have no
        // border.
        painter.setPen(ink);
        // The text box has the measured size and is centred by hand: with the pill's centre at 60
        // and a text width of 22, it starts at 49.
        painter.drawText(QRectF(pill.center().x() - tw / 2, pill.center().y() - th / 2, tw, th),
                         Qt::AlignLeft | Qt::AlignTop, label);
    }
    painter.restore();
}

}  // namespace quorvane
