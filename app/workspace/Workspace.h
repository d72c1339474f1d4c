// The content of the main window: on the glass backdrop, inside a margin of 24
// (with window-drag strips over it), the column area over the footer (16
// apart). The column area holds the queue column (the drop zone, 174 high, over
// the queue list), the divider and the preview column (the preview pane over the
// export settings), sized by the column formula of WorkspaceLayout from the
// preview share of the window state on every resize. Files dropped anywhere on
// it go to the queue's drop intake.
//
// It watches the queue model, the application updater and the engine service,
// and shows at most one pop-up at a time (the window state's sheet) in the
// floating-panel host, in the order SheetRouting gives, offering the next one
// whenever one closes and whenever something the routing waits on changes.
// While a pop-up shows, the content is disabled and dimmed. The keyboard
// monitor (Ctrl+A, the delete keys), the dimming layer and the panel host stay
// outside the disabled content. Main thread.
#ifndef QUORVANE_WORKSPACE_H
#define QUORVANE_WORKSPACE_H

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EagleRelease.h"
#include "OutputFormat.h"
#include "Vanto.h"
#include "WorkspaceLayout.h"
#include "WorkspaceModels.h"

namespace quorvane {

class DimmingLayer;
class DropZone;
class ExportSettingsPanel;
class FileManager;
class FooterBar;
class GlassBackdrop;
class ModelSheetSources;
class MovableWorkspacePanel;
class PreviewDivider;
class PreviewPane;
class QueueKeyboardShortcuts;
class QueueListView;
class VantoQueue;
class WindowDragArea;
class WorkspaceState;

class Workspace : public QWidget {
    Q_OBJECT
  public:
    // `fileManager` shows originals from the rows' context menu; null: nothing.
    Workspace(VantoQueue& queue, WorkspaceModels models, FileManager* fileManager = nullptr,
              QWidget* parent = nullptr);
    ~Workspace() override;

    WorkspaceState& state() const { return *state_; }
    VantoQueue& queue() const { return queue_; }
    const WorkspaceModels& models() const { return models_; }

    // The effective formats in the order png, webp, jpg, pdf.
    std::vector<OutputFormat> orderedFormats() const;
    // The queued image the selection focuses, or none.
    const Vanto* focusedVanto() const;
    // The keyboard monitor's actions; true: the key was handled.
    bool selectAll();
    bool removeSelection();
    // Shows the next pending pop-up when none is shown.
    void presentNextSheet();
    // The footer's actions.
    void showHistory();
    void openEagleUpdate(const EagleRelease& release);
    // Re-reads the current engine from its store, then starts the queue with it.
    void startCompression();
    // The divider's resize: the preview column `previewWidth` wide, kept as a share
    // of the available width.
    void resizePreview(double previewWidth);
    // Hands dropped file URLs to the queue's drop intake; false when it refused them.
    bool dropURLs(const QList<QUrl>& urls);

    // The columns of the last layout.
    const WorkspaceLayout::Columns& columns() const { return columns_; }

    DropZone* dropZone() const { return dropZone_; }
    QueueListView* queueList() const { return list_; }
    PreviewPane* previewPane() const { return preview_; }
    PreviewDivider* divider() const { return divider_; }
    ExportSettingsPanel* exportSettings() const { return settings_; }
    FooterBar* footer() const { return footer_; }
    QWidget* content() const { return content_; }
    DimmingLayer* dimming() const { return dimming_; }
    MovableWorkspacePanel* panelHost() const { return panels_; }
    const std::vector<WindowDragArea*>& dragStrips() const { return strips_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutPanels();
    void sheetChanged();
    // Runs presentNextSheet once the event loop has finished what it is doing.
    void schedulePresent();
    void holdKeyboardForPanel();
    void bindModels();

    VantoQueue& queue_;
    WorkspaceModels models_;
    WorkspaceState* state_;
    std::unique_ptr<ModelSheetSources> sources_;
    GlassBackdrop* backdrop_;
    QWidget* content_;
    std::vector<WindowDragArea*> strips_;
    DropZone* dropZone_;
    QueueListView* list_;
    PreviewDivider* divider_;
    PreviewPane* preview_;
    ExportSettingsPanel* settings_;
    FooterBar* footer_;
    DimmingLayer* dimming_;
    MovableWorkspacePanel* panels_;
    QueueKeyboardShortcuts* keys_;
    WorkspaceLayout::Columns columns_{};
    std::optional<std::string> lastFocused_;
    bool shownOnce_ = false;
    // presentNextSheet is running; a call meanwhile asks for one more run.
    bool presenting_ = false;
    bool presentAgain_ = false;
    bool presentScheduled_ = false;
    bool layoutPending_ = false;
};

}  // namespace quorvane

#endif
