// The main window's measures and its column formula: how the width of the column
// area is shared between the queue column and the preview column.
#ifndef QUORVANE_WORKSPACE_LAYOUT_H
#define QUORVANE_WORKSPACE_LAYOUT_H

namespace quorvane {

struct WorkspaceLayout {
    // Margin between the window's edges (below the menu bar) and the panels.
    static constexpr int outerMargin = 24;
    // Gap between panels, and the divider's own width.
    static constexpr int panelSpacing = 16;
    // The drop zone over the queue list, and the footer bar.
    static constexpr int dropZoneHeight = 174;
    static constexpr int footerHeight = 64;
    // The queue list's original-size column and each result column.
    static constexpr int originalColumnWidth = 60;
    static constexpr int resultColumnWidth = 68;
    // The preview column is never narrower; the queue column keeps at least
    // minimumQueueWidth while the window is wide enough for both.
    static constexpr double minimumPreviewWidth = 352;
    static constexpr double minimumQueueWidth = 330;
    // The preview column's share of the available width in a new window.
    static constexpr double initialPreviewShare = 0.377;
    // The window's least size.
    static constexpr int minimumWindowWidth = 800;
    static constexpr int minimumWindowHeight = 600;

    struct Columns {
        double available;       // A = W − panelSpacing
        double maximumPreview;  // M = max(A − 330, 352)
        double preview;         // P = min(max(share × A, 352), M)
        double queue;           // A − P
    };
    // The columns of a column area `width` (W) wide at the preview share `share`.
    static Columns columns(double width, double share);
    // The share that gives the preview column `previewWidth` (the divider's
    // resize): previewWidth / available; the current share when available ≤ 0.
    static double share(double previewWidth, double available, double current);
};

}  // namespace quorvane

#endif
