// Where the zoom preview sheet gets its pixels and page counts from. The sheet
// calls it on worker threads only; the program's loader reads the disk, tests put
// in one that answers when they say so.
#ifndef QV_PREVIEW_PREVIEWSHEETLOADER_H
#define QV_PREVIEW_PREVIEWSHEETLOADER_H

#include <QImage>
#include <memory>
#include <string>

#include "PreviewImageRequest.h"

namespace quorvane {

class PreviewSheetLoader {
  public:
    virtual ~PreviewSheetLoader() = default;

    // The image of one request (loadPreviewImage); a null image when nothing loads.
    // Any thread but the main one.
    virtual QImage loadImage(const PreviewImageRequest& request) = 0;
    // The number of pages of the PDF or AI document at `url`; 0 when it cannot be
    // opened. Any thread but the main one.
    virtual int countPages(const std::string& url) = 0;

    // The program's loader: loadPreviewImage, and the page renderer's page count.
    static std::shared_ptr<PreviewSheetLoader> disk();
};

}  // namespace quorvane

#endif
