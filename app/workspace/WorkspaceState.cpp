/*
 * Each setter stores the new value before emitting its signal, so slots read the current state,
 * and stays silent when nothing changed. That silence lets the panel host and the sheet follow
 * each other without looping.
 */
#include "WorkspaceState.h"

namespace quorvane {

void WorkspaceState::setDropTarget(bool on) {
    if (isDropTarget_ == on) return;
    isDropTarget_ = on;
    emit isDropTargetChanged();
}

void WorkspaceState::setPreviewFormat(std::optional<OutputFormat> format) {
    if (previewFormat_ == format) return;
    previewFormat_ = format;
    emit previewFormatChanged();
}

std::optional<QString> WorkspaceState::sheetId() const {
    if (!sheet_) return std::nullopt;
    return sheet_->id();
}

void WorkspaceState::setSheet(std::optional<WorkspaceSheet> sheet) {
    const std::optional<QString> before = sheetId();
    // Replaced even when the id matches: new content under the same id is stored, but no signal
    // tells listeners.
    sheet_ = std::move(sheet);
    if (sheetId() != before) emit sheetChanged();
}

void WorkspaceState::setPanelDismissing(bool on) {
    if (isPanelDismissing_ == on) return;
    isPanelDismissing_ = on;
    emit isPanelDismissingChanged();
}

void WorkspaceState::setPreviewShare(double share) {
    // The share is kept unclamped; WorkspaceLayout::columns applies the limits at each layout.
    if (previewShare_ == share) return;
    previewShare_ = share;
    emit previewShareChanged();
}

void WorkspaceState::setQueueDropTarget(std::optional<QueueDropTarget> target) {
    if (queueDropTarget_ == target) return;
    queueDropTarget_ = std::move(target);
    emit queueDropTargetChanged();
}

}  // namespace quorvane
