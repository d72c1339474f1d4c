// The small help button placed next to a control: the "help" icon, its label as
// tooltip and accessible name, and a pop-over below it with help content.
#ifndef QUORVANE_WORKSPACE_HELP_BUTTON_H
#define QUORVANE_WORKSPACE_HELP_BUTTON_H

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <functional>

namespace quorvane {

class WorkspaceHover;
class WorkspacePopover;
class WorkspacePopoverState;

// The 16-point template icon centred in a 22 × 26 frame that takes clicks and
// hover as a whole; no background. The icon is in primary text while hovered
// (enabled and under the pointer) and in secondary text at 0.72 otherwise; the
// change fades out 0.13 seconds coming on and 0.2 going off, at once under
// reduce motion. A click flips the pop-over state; while it is set the content
// shows in a WorkspacePopover under the button. A click elsewhere, Esc or a
// second click on the button close it (the second click does not open it anew),
// and the next click opens it again. The content is made by `content` the first
// time the pop-over opens and kept for the button's life. Main thread.
class WorkspaceHelpButton : public QAbstractButton {
    Q_OBJECT
  public:
    using ContentFactory = std::function<QWidget*()>;

    static constexpr double kIconSize = 16;
    static constexpr int kWidth = 22;
    static constexpr int kHeight = 26;
    static constexpr double kRestingOpacity = 0.72;

    WorkspaceHelpButton(const QString& label, ContentFactory content, QWidget* parent = nullptr);
    ~WorkspaceHelpButton() override;

    const QString& label() const { return label_; }
    WorkspacePopoverState* popover() const { return state_; }
    // The pop-over window while it shows, else null.
    WorkspacePopover* shownPopover() const;
    // Whether the button counts as hovered: enabled and under the pointer.
    bool isHovered() const;
    // The icon's colour now (mid-fade while the hover changes).
    QColor iconColor() const;
    WorkspaceHover* hover() const { return hover_; }

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    void presentedChanged(bool presented);

    QString label_;
    ContentFactory content_;
    WorkspacePopoverState* state_;
    WorkspaceHover* hover_;
    QPointer<WorkspacePopover> popoverWindow_;
};

}  // namespace quorvane

#endif
