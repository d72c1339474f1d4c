/*
 * Turns an icon name into a drawing: a replaceable source yields SVG bytes, these are parsed into
 * a shared image, and the image is kept in a process-wide cache. Both the widget's paintEvent and
 * callers with their own painter go through the static paint(), which draws the close cross itself
 * and asks cachedImage() for any other name. One mutex guards the cached images together with the
 * source, so both are read and replaced under the same lock.
 */
#include "DesignIcon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <mutex>

#include "DesignIconImage.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

// An icon file is a small drawing; anything bigger is not one of ours.
constexpr qint64 kMaxIconBytes = 256 * 1024;

struct IconCache {
    std::mutex lock;
    QHash<QString, std::shared_ptr<const DesignIconImage>> images;
    DesignIcon::Source source = DesignIcon::defaultSource();
};

// The instance is created on first use and never deleted, so a caller that runs during static
// destruction still finds a live cache.
IconCache& cache() {
    static IconCache* instance = new IconCache();
    return *instance;
}

}  // namespace

DesignIcon::Source DesignIcon::defaultSource() {
    return [](const QString& name) -> std::optional<QByteArray> {
        QFile file(QStringLiteral(":/quorvane/icons/%1.svg").arg(name));
        // A name with a slash is refused, which keeps lookups directly inside the icons folder.
        if (name.contains('/') || !file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        if (file.size() > kMaxIconBytes) return std::nullopt;
        return file.readAll();
    };
}

void DesignIcon::setSource(Source source) {
    IconCache& c = cache();
    std::lock_guard guard(c.lock);
    // An empty function falls back to the default, so cachedImage() can call the stored source
    // without testing it.
    c.source = source ? std::move(source) : defaultSource();
    c.images.clear();
}

std::shared_ptr<const DesignIconImage> DesignIcon::cachedImage(const QString& name) {
    IconCache& c = cache();
    Source source;
    {
        std::lock_guard guard(c.lock);
        if (const auto it = c.images.constFind(name); it != c.images.constEnd()) return *it;
        // The source is copied so that it can run after the lock is released. Slow reading and
        // parsing then hold up no other thread, and a source that calls back into this class does
        // not deadlock on the non-recursive mutex.
        source = c.source;
    }
    const std::optional<QByteArray> data = source(name);
    if (!data) return nullptr;
    std::shared_ptr<const DesignIconImage> image = DesignIconImage::fromSvg(*data);
    if (!image) return nullptr;
    std::lock_guard guard(c.lock);
    // A first load racing another keeps the one stored first.
    const auto it = c.images.constFind(name);
    if (it != c.images.constEnd()) return *it;
    c.images.insert(name, image);
    return image;
}

// For a side of 24 the strokes run from (4, 4) to (20, 20) and from (20, 4) to (4, 20).
std::array<QLineF, 2> DesignIcon::closeCrossLines(double s) {
    return {QLineF(s / 6.0, s / 6.0, 5.0 * s / 6.0, 5.0 * s / 6.0),
            QLineF(5.0 * s / 6.0, s / 6.0, s / 6.0, 5.0 * s / 6.0)};
}

void DesignIcon::paint(QPainter& painter, const QRectF& frame, const QString& asset, bool isTemplate,
                       const QColor& color) {
    if (asset == QLatin1String(kPanelClose)) {
        // The cross uses the shorter side and is centred: a 30 by 24 frame at (0, 0) gives s = 24
        // and an origin of (3, 0).
        const double s = std::min(frame.width(), frame.height());
        const QPointF origin(frame.center().x() - s / 2.0, frame.center().y() - s / 2.0);
        QPen pen(color, closeCrossLineWidth(s), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        for (const QLineF& line : closeCrossLines(s)) painter.drawLine(line.translated(origin));
        painter.restore();
        return;
    }
    const auto image = cachedImage(asset);
    if (!image) return;  // the square stays empty
    image->paint(painter, frame, isTemplate ? std::optional<QColor>(color) : std::nullopt);
}

DesignIcon::DesignIcon(const QString& asset, double size, bool isTemplate, QWidget* parent)
    : QWidget(parent),
      asset_(asset),
      size_(size),
      template_(isTemplate),
      color_(WorkspaceTheme::primaryText()) {
    // A fractional size is rounded up so that nothing is cut off: 14.5 gives a 15-point widget,
    // while paintEvent still draws a 14.5-point square from the top-left corner.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void DesignIcon::setAsset(const QString& asset) {
    asset_ = asset;
    update();
}

void DesignIcon::setColor(const AdaptiveColor& color) {
    color_ = color;
    update();
}

QSize DesignIcon::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void DesignIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), asset_, template_, color_.resolve());
}

}  // namespace quorvane
