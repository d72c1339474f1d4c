// The main window, titled Product::name ("Torvik-图片压缩"): on the glass
// backdrop, the drop zone with the add menu and the queue list on the left, the
// export settings on the right, the footer below. Files and folders dropped
// anywhere on the window go to the queue's drop intake. One floating panel at a
// time shows: the confirmation of replacing originals and the history (each when
// asked for), then, once no other panel is shown, the result sheet of a finished
// batch (its report taken from the queue) and after it the notices offered to
// the window, one at a time in the order they came, each in a message panel with
// "知道了". Return closes only the result sheet; Escape closes every panel. The
// settings are a window of their own (SettingsWindow), opened from the menu bar.
#ifndef QUORVANE_WORKSPACE_WINDOW_H
#define QUORVANE_WORKSPACE_WINDOW_H

#include <QList>
#include <QMainWindow>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "CompressionReport.h"
#include "OutputFormat.h"
#include "UpdateNotice.h"

class QLabel;

namespace quorvane {

class DimmingLayer;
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
    static constexpr const char* kNoticePanelPrefix = "update-";
    static constexpr const char* kHistoryId = "history";
    // The comparison preview of a queued image: this, then its file URL.
    static constexpr const char* kPreviewPrefix = "preview-";

    // `store`: the user's settings.
    WorkspaceWindow(VantoQueue& queue, SettingsStore& store, QWidget* parent = nullptr);

    // Hands dropped URLs to the queue's drop intake; false when it refused them.
    bool dropURLs(const QList<QUrl>& urls);
    // Shows a notice (of the engine service, of the updater) in a message panel,
    // at once or when the panel showing now has closed.
    void offerNotice(const UpdateNotice& notice);
    // Shows the history sheet.
    void showHistory();
    // Shows the comparison preview of a queued image on a format (none: the original).
    void showPreview(const std::string& source, std::optional<OutputFormat> format);

    QueueListView* queueList() const { return list_; }
    ExportSettingsPanel* exportSettings() const { return settings_; }
    FooterBar* footer() const { return footer_; }
    WorkspaceMenu* addMenu() const { return addMenu_; }
    QLabel* dropTitle() const { return dropTitle_; }
    MovableWorkspacePanel* panelHost() const { return panels_; }
    DimmingLayer* dimming() const { return dimming_; }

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
    QWidget* content_;
    DimmingLayer* dimming_;
    std::deque<UpdateNotice> notices_;
    PreviewPane* preview_;
    PreviewDivider* divider_;
    std::optional<OutputFormat> previewFormat_;
    std::optional<std::string> focusedURL_;
};

}  // namespace quorvane

#endif
