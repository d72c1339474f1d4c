// What the panels of one main window share that is only a matter of the window:
// the drop highlight, the preview pane's format, the pop-up shown, the preview
// column's share and the drag-reorder state. One per window, made with the window
// and never saved; every field but draggedVantos announces its changes. Main
// thread only.
#ifndef QUORVANE_WORKSPACE_STATE_H
#define QUORVANE_WORKSPACE_STATE_H

#include <QObject>

#include <optional>
#include <set>
#include <string>

#include "OutputFormat.h"
#include "QueueDropTarget.h"
#include "WorkspaceLayout.h"
#include "WorkspaceSheet.h"

namespace quorvane {

class WorkspaceState : public QObject {
    Q_OBJECT
  public:
    explicit WorkspaceState(QObject* parent = nullptr) : QObject(parent) {}

    // True while a file drag hovers the window (only the window's drop writes it).
    bool isDropTarget() const { return isDropTarget_; }
    void setDropTarget(bool on);

    // The output format the preview pane shows; none: the original. Reset when the
    // focused image changes and when a batch starts.
    const std::optional<OutputFormat>& previewFormat() const { return previewFormat_; }
    void setPreviewFormat(std::optional<OutputFormat> format);

    // The pop-up shown now; none: no pop-up. A change is announced when the id
    // changes (or the sheet comes or goes).
    const std::optional<WorkspaceSheet>& sheet() const { return sheet_; }
    void setSheet(std::optional<WorkspaceSheet> sheet);
    // The id of the sheet shown, or none.
    std::optional<QString> sheetId() const;

    // True while the pop-up fades out.
    bool isPanelDismissing() const { return isPanelDismissing_; }
    void setPanelDismissing(bool on);

    // The preview column's share of the available width.
    double previewShare() const { return previewShare_; }
    void setPreviewShare(double share);

    // The insertion point of a drag-reorder in the queue list.
    const std::optional<QueueDropTarget>& queueDropTarget() const { return queueDropTarget_; }
    void setQueueDropTarget(std::optional<QueueDropTarget> target);

    // The images being dragged for reordering; empty when no drag runs. Not
    // announced.
    std::set<std::string> draggedVantos;

  signals:
    void isDropTargetChanged();
    void previewFormatChanged();
    void sheetChanged();
    void isPanelDismissingChanged();
    void previewShareChanged();
    void queueDropTargetChanged();

  private:
    bool isDropTarget_ = false;
    std::optional<OutputFormat> previewFormat_;
    std::optional<WorkspaceSheet> sheet_;
    bool isPanelDismissing_ = false;
    double previewShare_ = WorkspaceLayout::initialPreviewShare;
    std::optional<QueueDropTarget> queueDropTarget_;
};

}  // namespace quorvane

#endif
