// A button of the result sheet, drawn with ReportButtonStyle.
#ifndef QV_PREVIEW_REPORTBUTTON_H
#define QV_PREVIEW_REPORTBUTTON_H

#include <QAbstractButton>

#include "ReportButtonStyle.h"

namespace quorvane {

// Exactly as wide as its style and 40 points high; the capsule is its hit area.
// Its accessible name is its text.
class ReportButton : public QAbstractButton {
    Q_OBJECT
  public:
    ReportButton(const QString& text, ReportButtonStyle style, QWidget* parent = nullptr);

    const ReportButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(ReportButtonStyle style);
    // Sets the text and the accessible name together.
    void setLabel(const QString& text);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    ReportButtonStyle style_;
};

}  // namespace quorvane

#endif
