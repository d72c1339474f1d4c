// A small bordered push button, the kit's stand-in for the platform's default button.
#ifndef QV_KIT_WORKSPACEBORDEREDBUTTON_H
#define QV_KIT_WORKSPACEBORDEREDBUTTON_H

#include <QAbstractButton>

namespace quorvane {

class WorkspaceHover;

// A rounded rectangle (corner radius 4, continuous corners) in control fill with
// a one-point hairline inside its edge and the title in primary text (secondary
// while disabled), 13-point, padded 12 points left and right, 24 points high. It
// wears the default hover on the same rectangle; pressed, it is drawn at 0.72.
class WorkspaceBorderedButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kCornerRadius = 4.0;

    explicit WorkspaceBorderedButton(const QString& title, QWidget* parent = nullptr);

    WorkspaceHover* hover() const { return hover_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
