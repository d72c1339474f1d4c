// A round button of a panel header: maximize, restore or close.
#ifndef QV_KIT_PANELWINDOWBUTTON_H
#define QV_KIT_PANELWINDOWBUTTON_H

#include <QAbstractButton>

namespace quorvane {

class WorkspaceHover;

// 32 x 32, clickable over its whole square, drawn with PanelWindowButtonStyle; it
// takes keyboard focus, carries `label` for accessibility and shows `help` as its
// tooltip.
class PanelWindowButton : public QAbstractButton {
    Q_OBJECT
  public:
    PanelWindowButton(const QString& icon, const QString& label, const QString& help,
                      QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    // Changes icon, label and tooltip together.
    void setIcon(const QString& icon, const QString& label, const QString& help);
    WorkspaceHover* hover() const { return hover_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QString icon_;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
