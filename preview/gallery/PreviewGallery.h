// Renders every case of the result and history sheets into PNG files.
#ifndef QV_PREVIEW_GALLERY_PREVIEWGALLERY_H
#define QV_PREVIEW_GALLERY_PREVIEWGALLERY_H

#include <QString>
#include <QStringList>

namespace quorvane {

// Each case is drawn offscreen at scale 1 on the floating panel's surface, in the
// light and the dark look, with Chinese text in a CJK face where the system has
// one. File names: "<case>-light.png" and "<case>-dark.png".
class PreviewGallery {
  public:
    // The result sheet's cases, then the history sheet's.
    static QStringList caseNames();
    // Writes every case into `outDir` (created if missing); returns the files
    // written, or an empty list with `error` set.
    static QStringList renderAll(const QString& outDir, QString* error);
};

}  // namespace quorvane

#endif
