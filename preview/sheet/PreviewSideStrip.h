// A clear strip beside the preview canvas whose double click maximizes or
// restores the panel.
#ifndef QV_PREVIEW_PREVIEWSIDESTRIP_H
#define QV_PREVIEW_PREVIEWSIDESTRIP_H

#include <QWidget>
#include <functional>

namespace quorvane {

// `width` points wide, as tall as it is given; it draws nothing, takes every
// press over its whole rectangle and is hidden from accessibility.
class PreviewSideStrip : public QWidget {
    Q_OBJECT
  public:
    PreviewSideStrip(int width, std::function<void()> onDoubleClick, QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    std::function<void()> onDoubleClick_;
};

}  // namespace quorvane

#endif
