// A one-line label that shortens a text too long for it with "…".
#ifndef QV_KIT_ELIDEDLABEL_H
#define QV_KIT_ELIDEDLABEL_H

#include <QLabel>

namespace quorvane {

// A QLabel (so accessibility reads the whole text) that draws its text on one
// line, cut with "…" where it does not fit: in the middle by default (file names
// keep their extension), or at the end. It asks for no more width than the text
// and accepts any less.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = QString(), Qt::TextElideMode mode = Qt::ElideMiddle,
                         QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return mode_; }
    // The text as it is drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::TextElideMode mode_;
};

}  // namespace quorvane

#endif
