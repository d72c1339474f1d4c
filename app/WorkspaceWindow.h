// The main window "Quorvane": on the glass backdrop, the drop zone with the add
// menu and the queue list on the left, the export settings on the right, the
// footer below. Files and folders dropped anywhere on the window go to the
// queue's drop intake. One floating panel at a time shows: the confirmation of
// replacing originals, the appearance settings and the history (each when asked
// for), and the result sheet of a finished batch (its report taken from the queue
// once no other panel is shown). Return closes only the result sheet; Escape
// closes every panel.
#ifndef QUORVANE_WORKSPACE_WINDOW_H
#define QUORVANE_WORKSPACE_WINDOW_H

#include <QList>
#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

#include "CompressionReport.h"
#include "OutputFormat.h"

class QLabel;

namespace quorvane {

class ExportSettingsPanel;
class FooterBar;
class MovableWorkspacePanel;
class PreviewDivider;
class PreviewPane;
class QueueListView;
class SettingsStore;
class VantoQueue;
class WorkspaceMenu;
struct WorkspacePanelItem;

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr const char* kReportPanelPrefix = "report-";
    static constexpr const char* kConfirmReplacementId = "confirm-original-replacement";
    static constexpr const char* kSettingsId = "settings";
    static constexpr const char* kHistoryId = "history";
    // The comparison preview of a queued image: this, then its file URL.
    static constexpr const char* kPreviewPrefix = "preview-";

    // `store` holds the appearance settings the settings panel edits.
    WorkspaceWindow(VantoQueue& queue, SettingsStore& store, QWidget* parent = nullptr);

    // Hands dropped URLs to the queue's drop intake; false when it refused them.
    bool dropURLs(const QList<QUrl>& urls);
    // Shows the appearance settings panel.
    void showSettings();
    // Shows the history sheet.
    void showHistory();
    // Shows the comparison preview of a queued image on a format (none: the original).
    void showPreview(const std::string& source, std::optional<OutputFormat> format);
    // Resets appearance, formats, quality and output placement ("初始化").
    void restoreDefaults();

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

    PreviewPane* previewPane() const { return preview_; }
    PreviewDivider* divider() const { return divider_; }
    // The format the preview pane shows; none: the original.
    const std::optional<OutputFormat>& previewFormat() const { return previewFormat_; }

  private:
    void setDropTarget(bool on);
    // Shows a panel; Return closes it only when it is a result sheet.
    void showPanel(const WorkspacePanelItem& item);
    // Shows the pending report when no panel is up.
    void presentNextPanel();
    QWidget* panelContent(const QString& id, const QVariant& value, std::function<void()> close);
    // The result sheet of a report the queue handed over, kept up to date with the
    // queue while it is shown.
    QWidget* reportSheet(const CompressionReport& report, std::function<void()> close);

    VantoQueue& queue_;
    SettingsStore& store_;
    QueueListView* list_;
    ExportSettingsPanel* settings_;
    FooterBar* footer_;
    WorkspaceMenu* addMenu_;
    QLabel* dropTitle_;
    MovableWorkspacePanel* panels_;
    PreviewPane* preview_;
    PreviewDivider* divider_;
    std::optional<OutputFormat> previewFormat_;
    std::optional<std::string> focusedURL_;
};

}  // namespace quorvane

#endif
