// The message panel: a title, a text and one or two buttons.
#ifndef QV_KIT_WORKSPACEMESSAGEPANEL_H
#define QV_KIT_WORKSPACEMESSAGEPANEL_H

#include <QWidget>
#include <functional>

#include "UpdateNotice.h"

class QLabel;

namespace quorvane {

class WorkspaceButton;
class WorkspacePanelHeader;

// 420 points wide, 24 points of margin, rows 16 apart: a header with the notice's
// title and a close button; the message (13 points, secondary text, wrapped,
// never cut); the buttons at the trailing edge. One-button form (no confirm): the
// confirm button closes and is the default (Return). Two-button form: "取消"
// (neutral, Esc where the panel does not take Esc first) closes; the confirm
// button (selected) runs the confirm action once, then closes; Return activates
// neither.
class WorkspaceMessagePanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* defaultConfirmTitle = "知道了";
    static constexpr int kWidth = 420;

    WorkspaceMessagePanel(const UpdateNotice& notice, std::function<void()> close,
                          const QString& confirmTitle = QString::fromUtf8(defaultConfirmTitle),
                          std::function<void()> confirm = nullptr, QWidget* parent = nullptr);

    WorkspacePanelHeader* header() const { return header_; }
    QLabel* messageLabel() const { return message_; }
    WorkspaceButton* cancelButton() const { return cancel_; }  // none in the one-button form
    WorkspaceButton* confirmButton() const { return confirm_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    WorkspacePanelHeader* header_;
    QLabel* message_;
    WorkspaceButton* cancel_ = nullptr;
    WorkspaceButton* confirm_;
};

}  // namespace quorvane

#endif
