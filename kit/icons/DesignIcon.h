// One of the application's icons, drawn in a square.
#ifndef QV_KIT_DESIGNICON_H
#define QV_KIT_DESIGNICON_H

#include <QByteArray>
#include <QLineF>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "AdaptiveColor.h"

namespace quorvane {

class DesignIconImage;

// Icons are SVG files among the program's resources (":/quorvane/icons/NAME.svg",
// built from share/quorvane/icons), loaded once per process and kept in a cache;
// "panel-close" is no file but two strokes. A template icon is drawn as a mask in
// the foreground colour; otherwise in its own colours. A missing or unreadable
// icon takes its square and draws nothing. The icon is no accessible element.
class DesignIcon : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kPanelClose = "panel-close";

    DesignIcon(const QString& asset, double size, bool isTemplate = true, QWidget* parent = nullptr);

    const QString& asset() const { return asset_; }
    void setAsset(const QString& asset);
    double iconSize() const { return size_; }
    bool isTemplate() const { return template_; }
    // The foreground colour of template icons; primary text unless set.
    void setColor(const AdaptiveColor& color);

    QSize sizeHint() const override;

    // The loaded image of an icon name, or none. A name that loads is read once and
    // the same image returned ever after; a name that fails is looked up again on
    // every request. Safe from several threads.
    static std::shared_ptr<const DesignIconImage> cachedImage(const QString& name);

    // Where icon data come from: name -> SVG bytes, or none when there is no such
    // resource. The default reads the program's resources; tests replace it. Setting
    // a source empties the cache.
    using Source = std::function<std::optional<QByteArray>(const QString& name)>;
    static void setSource(Source source);
    static Source defaultSource();

    // The two strokes of "panel-close" in a square of side s: (s/6, s/6) to
    // (5s/6, 5s/6) and (5s/6, s/6) to (s/6, 5s/6), line width s/8, round caps.
    static std::array<QLineF, 2> closeCrossLines(double side);
    static double closeCrossLineWidth(double side) { return side * 0.125; }

    // Draws an icon into the square `frame`, in `color` where it is drawn as a
    // template ("panel-close" always is).
    static void paint(QPainter& painter, const QRectF& frame, const QString& asset, bool isTemplate,
                      const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString asset_;
    double size_;
    bool template_;
    AdaptiveColor color_;
};

}  // namespace quorvane

#endif
