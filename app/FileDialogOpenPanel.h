// The queue's open panel as a Qt file dialog, window-modal over the active window
// (else the given fallback window, else free-standing), in the look of the
// window. It opens in the request's start folder, else in defaultFolder().
#ifndef QUORVANE_FILE_DIALOG_OPEN_PANEL_H
#define QUORVANE_FILE_DIALOG_OPEN_PANEL_H

#include <QPointer>
#include <QWidget>

#include "QueueServices.h"

namespace quorvane {

class FileDialogOpenPanel : public OpenPanel {
  public:
    void setFallbackWindow(QWidget* window) { fallback_ = window; }
    // The user's Pictures folder (XDG user dirs) when it exists, else home.
    static QString defaultFolder();
    void present(const OpenPanelRequest& request,
                 std::function<void(const QStringList& paths)> onConfirm) override;

  private:
    QPointer<QWidget> fallback_;
};

}  // namespace quorvane

#endif
