// The main window, titled Product::name ("Torvik-图片压缩"): on the glass
// backdrop, the drop zone with the add menu and the queue list on the left, the
// export settings on the right, the footer below. Files and folders dropped
// anywhere on the window go to the queue's drop intake. One floating panel at a
// time shows, in this order of precedence as they arise: the confirmation of
// replacing originals and the report of a finished batch (taken from the queue
// once no other panel is shown). The settings are a window of their own
// (SettingsWindow), opened from the menu bar.
#ifndef QUORVANE_WORKSPACE_WINDOW_H
#define QUORVANE_WORKSPACE_WINDOW_H

#include <QList>
#include <QMainWindow>
#include <QUrl>

class QLabel;

namespace quorvane {

class ExportSettingsPanel;
class FooterBar;
class MovableWorkspacePanel;
class QueueListView;
class SettingsStore;
class VantoQueue;
class WorkspaceMenu;

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr const char* kReportPanelPrefix = "report-";
    static constexpr const char* kConfirmReplacementId = "confirm-original-replacement";

    // `store`: the user's settings.
    WorkspaceWindow(VantoQueue& queue, SettingsStore& store, QWidget* parent = nullptr);

    // Hands dropped URLs to the queue's drop intake; false when it refused them.
    bool dropURLs(const QList<QUrl>& urls);

    QueueListView* queueList() const { return list_; }
    ExportSettingsPanel* exportSettings() const { return settings_; }
    FooterBar* footer() const { return footer_; }
    WorkspaceMenu* addMenu() const { return addMenu_; }
    QLabel* dropTitle() const { return dropTitle_; }
    MovableWorkspacePanel* panelHost() const { return panels_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void setDropTarget(bool on);
    // Shows the pending report when no panel is up.
    void presentNextPanel();
    QWidget* panelContent(const QString& id, const QVariant& value, std::function<void()> close);

    VantoQueue& queue_;
    SettingsStore& store_;
    QueueListView* list_;
    ExportSettingsPanel* settings_;
    FooterBar* footer_;
    WorkspaceMenu* addMenu_;
    QLabel* dropTitle_;
    MovableWorkspacePanel* panels_;
};

}  // namespace quorvane

#endif
