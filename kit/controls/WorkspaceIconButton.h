// An icon-only capsule button: the look of WorkspaceButton without a label, the
// icon drawn in the middle in the kind's text colour. Its accessible name says
// what it does.
#ifndef QV_KIT_WORKSPACEICONBUTTON_H
#define QV_KIT_WORKSPACEICONBUTTON_H

#include "WorkspaceButton.h"

namespace quorvane {

class WorkspaceIconButton : public WorkspaceButton {
    Q_OBJECT
  public:
    WorkspaceIconButton(const QString& icon, double iconSize, const QString& accessibleName,
                        WorkspaceButtonStyle::Kind kind, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    double iconSize_;
};

}  // namespace quorvane

#endif
