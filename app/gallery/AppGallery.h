// The main window as reviewers look at it: the real window over a queue, a
// scripted batch and the update models, rendered offscreen.
#ifndef QUORVANE_APP_GALLERY_H
#define QUORVANE_APP_GALLERY_H

#include <QString>
#include <QStringList>

namespace quorvane {

// The window is made as the program makes it (its queue over a settings store of
// its own and a temporary history folder, the application updater and the engine
// service), filled with images drawn here, and pictured in the light and the dark
// look in each state of stateNames(): empty; at its least size (800 × 600); with
// a queue (one row selected); with the insertion marker of a reorder drag;
// mid-batch (results for some images, spinners for the running ones); with each
// help pop-over open; with each pop-up (the result sheet, the history, an update
// notice, the Eagle plug-in's panel, the replacement confirmation, the comparison
// preview) over the dimmed window; then the settings window and the About window
// on their own. Pop-overs and panels are drawn onto the picture of the window
// where they show. Files are named "workspace-<look>-<state>.png".
class AppGallery {
  public:
    static QStringList stateNames();
    // Writes every picture into `outDir` (created if missing); returns the files
    // written, or an empty list with `error` set.
    static QStringList renderAll(const QString& outDir, QString* error);
};

}  // namespace quorvane

#endif
