/*
 * Wraps one Workspace as the central widget of a top-level window and sets the window's title,
 * size limits and palette. Everything else forwards to that workspace, which holds the state and
 * the panels, so the pointers and references handed out are valid only while the window lives.
 */
#include "WorkspaceWindow.h"

#include "DropZone.h"
#include "KitPalette.h"
#include "Product.h"
#include "Workspace.h"
#include "WorkspaceLayout.h"

namespace quorvane {

// The workspace keeps a reference to `queue`, so the queue must outlive the window.
WorkspaceWindow::WorkspaceWindow(VantoQueue& queue, WorkspaceModels models, FileManager* fileManager,
                                 QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(Product::name());
    // At 800 wide, the margins and the gap leave 736, enough for both column minimums (330 + 352 =
    // 682).
    setMinimumSize(WorkspaceLayout::minimumWindowWidth, WorkspaceLayout::minimumWindowHeight);
    resize(kInitialWidth, kInitialHeight);
    workspace_ = new Workspace(queue, models, fileManager, this);
    setCentralWidget(workspace_);
    // Qt's own widgets (dialogs, tool tips, menus) take the colours of the look in
    // force.
    KitPalette::follow(this);
}

WorkspaceState& WorkspaceWindow::state() const {
    return workspace_->state();
}

// Passes the URLs on as given; the filter for local files is applied only in the workspace's own
// drop event.
bool WorkspaceWindow::dropURLs(const QList<QUrl>& urls) {
    return workspace_->dropURLs(urls);
}

QueueListView* WorkspaceWindow::queueList() const {
    return workspace_->queueList();
}

ExportSettingsPanel* WorkspaceWindow::exportSettings() const {
    return workspace_->exportSettings();
}

FooterBar* WorkspaceWindow::footer() const {
    return workspace_->footer();
}

DropZone* WorkspaceWindow::dropZone() const {
    return workspace_->dropZone();
}

WorkspaceMenu* WorkspaceWindow::addMenu() const {
    return workspace_->dropZone()->addMenu();
}

MovableWorkspacePanel* WorkspaceWindow::panelHost() const {
    return workspace_->panelHost();
}

DimmingLayer* WorkspaceWindow::dimming() const {
    return workspace_->dimming();
}

PreviewPane* WorkspaceWindow::previewPane() const {
    return workspace_->previewPane();
}

PreviewDivider* WorkspaceWindow::divider() const {
    return workspace_->divider();
}

}  // namespace quorvane
