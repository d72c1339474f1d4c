// A colour well: a swatch of the current colour that opens the colour dialog.
#ifndef QV_KIT_WORKSPACECOLORWELL_H
#define QV_KIT_WORKSPACECOLORWELL_H

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <QColorDialog>

namespace quorvane {

class WorkspaceHover;

// Padded 8 points left and right, at least 29 points high, on a control-fill
// capsule with a one-point hairline inside its edge and the default hover. A
// click opens Qt's colour dialog (no alpha channel) on the current colour; the
// colour the user accepts is announced through `picked`. The label is for
// accessibility only.
class WorkspaceColorWell : public QAbstractButton {
    Q_OBJECT
  public:
    explicit WorkspaceColorWell(const QString& accessibleLabel, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    WorkspaceHover* hover() const { return hover_; }
    // The open dialog, or null.
    QColorDialog* dialog() const { return dialog_; }
    // What the dialog does when the user accepts a colour.
    void pick(const QColor& color) { emit picked(color); }

    QSize sizeHint() const override;

  signals:
    void picked(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void openDialog();

    QColor color_;
    WorkspaceHover* hover_;
    QPointer<QColorDialog> dialog_;
};

}  // namespace quorvane

#endif
