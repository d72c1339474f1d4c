// The sheet's canvas box: the canvas background in the preview shape, with the
// canvas filling it and the overlays placed over it.
#ifndef QV_PREVIEW_PREVIEWCANVASBOX_H
#define QV_PREVIEW_PREVIEWCANVASBOX_H

#include <QPointer>
#include <QWidget>
#include <vector>

namespace quorvane {

// Ideally 640 x 500, growing without limit. Its children: the fill (the canvas,
// as large as the box), the centred ones (the spinner and the message), the one at
// the top trailing corner (padded 8) and the two at the leading and trailing edges,
// vertically centred (the page buttons). Each keeps its own size hint.
class PreviewCanvasBox : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kIdealWidth = 640;
    static constexpr int kIdealHeight = 500;
    static constexpr int kCornerPadding = 8;

    explicit PreviewCanvasBox(QWidget* parent = nullptr);

    void setFill(QWidget* widget);
    void addCentred(QWidget* widget);
    void setTopTrailing(QWidget* widget);
    void setEdges(QWidget* leading, QWidget* trailing);

    // Places the children for the current size and their size hints.
    void place();

    QSize sizeHint() const override { return QSize(kIdealWidth, kIdealHeight); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QPointer<QWidget> fill_;
    std::vector<QPointer<QWidget>> centred_;
    QPointer<QWidget> topTrailing_;
    QPointer<QWidget> leading_;
    QPointer<QWidget> trailing_;
};

}  // namespace quorvane

#endif
