// Text drawn with digits of equal width, so that numbers in rows line up.
#ifndef QV_PREVIEW_TABULARTEXT_H
#define QV_PREVIEW_TABULARTEXT_H

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace quorvane {

// Every decimal digit takes the advance of the font's widest digit, centred in
// that cell; the other characters keep their own advances. The font's own
// tabular-figure setting is not reachable through Qt 6.4, hence this.
class TabularText {
  public:
    TabularText() = delete;

    // The width of `text` in `font` drawn this way.
    static double width(const QFont& font, const QString& text);
    // Draws `text` on one line inside `rect` with the horizontal alignment of
    // `alignment` (left, right or centre), vertically centred, in the painter's
    // pen. Text wider than the rect keeps its leading edge and is cut by the rect.
    static void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QFont& font,
                     const QString& text);
};

}  // namespace quorvane

#endif
