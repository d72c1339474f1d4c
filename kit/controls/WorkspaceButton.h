// A push button drawn with WorkspaceButtonStyle.
#ifndef QV_KIT_WORKSPACEBUTTON_H
#define QV_KIT_WORKSPACEBUTTON_H

#include <QAbstractButton>

#include "WorkspaceButtonStyle.h"

namespace quorvane {

class WorkspaceHover;

// The whole capsule takes clicks; the hover highlight (strength 0.08, the kind's
// ink) lies over label and background; a pressed button is drawn at 0.72.
class WorkspaceButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit WorkspaceButton(const QString& text,
                             WorkspaceButtonStyle::Kind kind = WorkspaceButtonStyle::Kind::Neutral,
                             QWidget* parent = nullptr);

    WorkspaceButtonStyle::Kind kind() const { return style_.kind(); }
    void setKind(WorkspaceButtonStyle::Kind kind);
    const WorkspaceButtonStyle& buttonStyle() const { return style_; }
    WorkspaceHover* hover() const { return hover_; }
    // The capsule's rectangle inside the widget (the widget keeps room for a shadow).
    QRectF capsuleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    WorkspaceButtonStyle style_;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
