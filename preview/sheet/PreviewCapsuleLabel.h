// A short text on a capsule over the preview canvas: the compressed-output chip
// and the export error.
#ifndef QV_PREVIEW_PREVIEWCAPSULELABEL_H
#define QV_PREVIEW_PREVIEWCAPSULELABEL_H

#include <QFont>
#include <QWidget>

namespace quorvane {

// The text in the system font of 11 points (the given weight) on the control fill
// over the solid surface (readable on any image) in a capsule, padded `horizontalPadding` left and right and
// at least `height` high (or padded `verticalPadding` above and below). It takes no clicks: they go through
// to the canvas. Accessible as a label carrying its text.
class PreviewCapsuleLabel : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kFontSize = 11;

    PreviewCapsuleLabel(QFont::Weight weight, double horizontalPadding, double verticalPadding, double height,
                        QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QFont font_;
    double horizontalPadding_;
    double verticalPadding_;
    double height_;
};

}  // namespace quorvane

#endif
