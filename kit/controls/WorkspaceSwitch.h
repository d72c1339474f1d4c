// An on/off switch drawn with WorkspaceSwitchStyle.
#ifndef QV_KIT_WORKSPACESWITCH_H
#define QV_KIT_WORKSPACESWITCH_H

#include <QAbstractButton>

#include "WorkspaceSwitchStyle.h"

namespace quorvane {

class WorkspaceHover;

// A checkable button: a click anywhere in its bounding rectangle inverts the
// value, with no animation of its own. It wears the hover highlight (control
// shape, primary text ink, strength 0.06). For accessibility it is a checkable
// button carrying its label, also when the label is not shown.
class WorkspaceSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit WorkspaceSwitch(const QString& label, WorkspaceSwitchStyle style = WorkspaceSwitchStyle(),
                             QWidget* parent = nullptr);

    const WorkspaceSwitchStyle& switchStyle() const { return style_; }
    WorkspaceHover* hover() const { return hover_; }
    // The track's rectangle in widget coordinates.
    QRectF trackRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QSizeF labelSize() const;

    WorkspaceSwitchStyle style_;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
