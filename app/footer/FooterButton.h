// A capsule button of the footer with something in front of its label: an icon
// ("历史记录") or, while `setSpinning(true)`, a spinner (the engine button while
// the user's own check runs), 6 points before the text. Otherwise it looks and
// behaves as WorkspaceButton.
#ifndef QUORVANE_FOOTER_BUTTON_H
#define QUORVANE_FOOTER_BUTTON_H

#include "WorkspaceButton.h"

namespace quorvane {

class WorkspaceSpinner;

class FooterButton : public WorkspaceButton {
    Q_OBJECT
  public:
    static constexpr double kIconSize = 14;
    static constexpr double kIconSpacing = 6;

    // `icon`: a template icon asset drawn in front of the label; empty for none.
    FooterButton(const QString& text, WorkspaceButtonStyle::Kind kind, const QString& icon = QString(),
                 QWidget* parent = nullptr);

    // Shows the spinner in front of the label (in the icon's place).
    void setSpinning(bool on);
    bool isSpinning() const { return spinning_; }
    void setLabel(const QString& text);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool hasLead() const { return spinning_ || !icon_.isEmpty(); }
    void placeSpinner();

    QString icon_;
    bool spinning_ = false;
    WorkspaceSpinner* spinner_;
};

}  // namespace quorvane

#endif
