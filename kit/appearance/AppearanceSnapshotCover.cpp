/*
 * Paints a fixed image over its parent window and follows that window's size by filtering its
 * events. An opacity change stores the value and schedules a repaint, which scales the image to
 * the current area. Suppression is a flag that the next paint reads, so a caller can take the
 * cover out of a grab and put it back afterwards.
 */
#include "AppearanceSnapshotCover.h"

#include <QEvent>
#include <QPainter>

namespace quorvane {

AppearanceSnapshotCover::AppearanceSnapshotCover(QWidget* window, QImage image)
    : QWidget(window), image_(std::move(image)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    setObjectName(QStringLiteral("qvAppearanceSnapshotCover"));
    if (window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
}

void AppearanceSnapshotCover::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void AppearanceSnapshotCover::setSuppressed(bool on) {
    // Requests no repaint, because the flag only has to hold while a grab renders the window.
    suppressed_ = on;
}

void AppearanceSnapshotCover::paintEvent(QPaintEvent*) {
    if (suppressed_ || opacity_ <= 0.0 || image_.isNull()) return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched on both axes to the cover's area.
    painter.drawImage(QRectF(rect()), image_);
}

bool AppearanceSnapshotCover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
            case QEvent::Resize:
                setGeometry(parentWidget()->rect());
                break;
            // Raising is queued since this event can arrive while the new child is still being
            // constructed.
            case QEvent::ChildAdded:
                // A child added later would lie above the picture: lift it again.
                QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    // The base class returns false, so the window still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvane
