// One loaded icon: the decoded vector drawing of an SVG file.
#ifndef QV_KIT_DESIGNICONIMAGE_H
#define QV_KIT_DESIGNICONIMAGE_H

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <optional>

class QPainter;
class QSvgRenderer;

namespace quorvane {

// Made only from SVG data that parses. Drawn scaled to fit a rectangle, aspect
// ratio kept, centred; as a template (its alpha as a mask filled with one colour)
// or in its own colours. Main thread only for drawing.
class DesignIconImage {
  public:
    // None when the data is not a valid SVG drawing.
    static std::shared_ptr<DesignIconImage> fromSvg(const QByteArray& svg);
    ~DesignIconImage();

    QSizeF naturalSize() const;
    // The rectangle the drawing takes inside `frame`: fitted, centred.
    QRectF fittedRect(const QRectF& frame) const;
    // Draws into `frame`; with `templateColor` the drawing's alpha is filled with it.
    void paint(QPainter& painter, const QRectF& frame, std::optional<QColor> templateColor) const;

  private:
    explicit DesignIconImage(std::unique_ptr<QSvgRenderer> renderer);
    std::unique_ptr<QSvgRenderer> renderer_;
};

}  // namespace quorvane

#endif
