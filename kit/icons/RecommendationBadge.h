// The small "推荐" capsule that marks a recommended choice.
#ifndef QV_KIT_RECOMMENDATIONBADGE_H
#define QV_KIT_RECOMMENDATIONBADGE_H

#include <QSizeF>
#include <QWidget>

class QPainter;

namespace quorvane {

// Semibold 10-point text 0x182007 on a 0xBDF547 capsule, padded 6 points left and
// right and 2 points top and bottom; the same in both looks.
class RecommendationBadge : public QWidget {
    Q_OBJECT
  public:
    explicit RecommendationBadge(QWidget* parent = nullptr);

    static QString text() { return QStringLiteral("推荐"); }
    static QColor textColor();
    static QColor fillColor();
    // The badge's natural size.
    static QSizeF naturalSize();
    // Draws the badge with its top-left corner at `origin`.
    static void paint(QPainter& painter, const QPointF& origin);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

#endif
