// The main window, titled Product::name ("Torvik-图片压缩"): the desktop's own
// frame and title bar (a frameless window loses its resize edges on several
// desktops), the menu bar in the row the window's title bar would otherwise
// share, and the Workspace as its content. At least 800 × 600; 1112 × 675 when
// it opens.
#ifndef QUORVANE_WORKSPACE_WINDOW_H
#define QUORVANE_WORKSPACE_WINDOW_H

#include <QList>
#include <QMainWindow>
#include <QUrl>

#include "WorkspaceModels.h"

namespace quorvane {

class DimmingLayer;
class DropZone;
class ExportSettingsPanel;
class FileManager;
class FooterBar;
class MovableWorkspacePanel;
class PreviewDivider;
class PreviewPane;
class QueueListView;
class VantoQueue;
class Workspace;
class WorkspaceMenu;
class WorkspaceState;

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kInitialWidth = 1112;
    static constexpr int kInitialHeight = 675;

    // The models must outlive the window; any of them may be absent (see
    // WorkspaceModels). `fileManager` shows originals from the rows' menu.
    explicit WorkspaceWindow(VantoQueue& queue, WorkspaceModels models = {},
                             FileManager* fileManager = nullptr, QWidget* parent = nullptr);

    Workspace* workspace() const { return workspace_; }
    WorkspaceState& state() const;

    // Hands dropped URLs to the queue's drop intake; false when it refused them.
    bool dropURLs(const QList<QUrl>& urls);

    QueueListView* queueList() const;
    ExportSettingsPanel* exportSettings() const;
    FooterBar* footer() const;
    DropZone* dropZone() const;
    WorkspaceMenu* addMenu() const;
    MovableWorkspacePanel* panelHost() const;
    DimmingLayer* dimming() const;
    PreviewPane* previewPane() const;
    PreviewDivider* divider() const;

  private:
    Workspace* workspace_;
};

}  // namespace quorvane

#endif
