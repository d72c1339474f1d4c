// Renders every kit element into PNG sheets, for checking the look by eye.
#ifndef QV_KIT_GALLERY_KITGALLERY_H
#define QV_KIT_GALLERY_KITGALLERY_H

#include <QString>
#include <QStringList>

class QWidget;

namespace quorvane {

// Each sheet shows one family of elements in the light or the dark look, in the
// states enabled, disabled, hovered and pressed where the element has them, with
// Chinese labels. Sheets are drawn offscreen over a stand-in desktop picture so
// that translucent fills show.
class KitGallery {
  public:
    // Writes every sheet into `outDir` (created if missing); returns the files
    // written, or an empty list with `error` set.
    static QStringList renderAll(const QString& outDir, QString* error);
    // The names of the sheets written for one look ("light" or "dark").
    static QStringList sheetNames();

  private:
    static QWidget* buttonsSheet();
    static QWidget* switchesSheet();
    static QWidget* materialsSheet();
    static QWidget* iconsSheet();
    static QWidget* scrollSheet();
    static QWidget* panelsSheet();
    static QWidget* messagesSheet();
    static QWidget* menusSheet();
    static QWidget* settingsSheet();
};

}  // namespace quorvane

#endif
