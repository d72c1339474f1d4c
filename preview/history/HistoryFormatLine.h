// One output format's line in the details of a history row.
#ifndef QV_PREVIEW_HISTORYFORMATLINE_H
#define QV_PREVIEW_HISTORYFORMATLINE_H

#include <QString>
#include <QWidget>

namespace quorvane {

// One line at 12 points with digits of equal width: the format's title
// (semibold), 8 points, the count text in secondary text, flexible space of at
// least 8, then, when given, the sizes in secondary text, 8 points and the change
// at medium weight. One accessible element naming its texts.
class HistoryFormatLine : public QWidget {
    Q_OBJECT
  public:
    struct Texts {
        QString title;
        QString count;
        // Both empty when the line shows no sizes.
        QString sizes;
        QString change;
        bool operator==(const Texts&) const = default;
    };

    explicit HistoryFormatLine(const Texts& texts, QWidget* parent = nullptr);

    const Texts& texts() const { return texts_; }
    // Draws everything at this opacity (0 to 1; 1 unless set).
    void setOpacity(double opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Texts texts_;
    double opacity_ = 1.0;
};

}  // namespace quorvane

#endif
