// A one-line label whose font shrinks to fit its width, down to a least scale of
// its size; below that it is cut with "…".
#ifndef QUORVANE_SHRINKING_LABEL_H
#define QUORVANE_SHRINKING_LABEL_H

#include <QLabel>

namespace quorvane {

class ShrinkingLabel : public QLabel {
    Q_OBJECT
  public:
    ShrinkingLabel(const QString& text, double minimumScale, QWidget* parent = nullptr);

    // The scale of the font the text is drawn with at `width` (1 when it fits).
    double scaleFor(double width) const;
    double minimumScale() const { return minimumScale_; }

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double minimumScale_;
};

}  // namespace quorvane

#endif
