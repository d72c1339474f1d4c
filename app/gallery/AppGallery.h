// The main window as reviewers look at it: the real window over a queue, a
// scripted batch and the update models, rendered offscreen.
#ifndef QUORVANE_APP_GALLERY_H
#define QUORVANE_APP_GALLERY_H

#include <QString>
#include <QStringList>

namespace quorvane {

struct AppGallery {
    // Renders every picture into `folder` (made when missing), in both looks:
    //   window-empty, window-narrow (800 × 600), window-mid-batch,
    //   popup-report, popup-history, popup-update, popup-eagle,
    //   popup-confirm-replacement, popup-preview,
    //   help-formats, help-quality, help-replace, help-full-power
    // each as NAME-light.png and NAME-dark.png. Returns the files written; empty
    // with `error` set on a failure.
    static QStringList renderAll(const QString& folder, QString* error);
};

}  // namespace quorvane

#endif
