// Renders the real main window into PNGs, for reviewing its look by eye.
#ifndef QUORVANE_APP_GALLERY_H
#define QUORVANE_APP_GALLERY_H

#include <QString>
#include <QStringList>

namespace quorvane {

// The window is made as the program makes it (its queue over a settings store of
// its own and a temporary history folder), filled with images drawn here, and
// pictured in the light and the dark look in each state: empty, with a queue
// (one row selected), mid-batch (right after the start) and with the report
// panel; then the settings window and the About window on their own. A floating
// panel is drawn onto the picture of the dimmed window where it shows. Files are
// named "workspace-<look>-<state>.png".
class AppGallery {
  public:
    static QStringList stateNames();
    // Writes every picture into `outDir` (created if missing); returns the files
    // written, or an empty list with `error` set.
    static QStringList renderAll(const QString& outDir, QString* error);
};

}  // namespace quorvane

#endif
