/*
 * Splits the column area between queue and preview by clamping the wanted share, and turns a
 * dragged width back into a share without clamping it.
 */
#include "WorkspaceLayout.h"

#include <algorithm>

namespace quorvane {

WorkspaceLayout::Columns WorkspaceLayout::columns(double width, double share) {
    Columns c;
    c.available = width - panelSpacing;
    c.maximumPreview = std::max(c.available - minimumQueueWidth, minimumPreviewWidth);
    // At width 752 and share 0.377, 277 of 736 rises to 352, leaving the queue 384.
    c.preview = std::min(std::max(share * c.available, minimumPreviewWidth), c.maximumPreview);
    c.queue = c.available - c.preview;
    return c;
}

double WorkspaceLayout::share(double previewWidth, double available, double current) {
    if (!(available > 0)) return current;
    return previewWidth / available;
}

}  // namespace quorvane
