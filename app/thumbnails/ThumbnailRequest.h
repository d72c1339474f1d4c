// What one thumbnail shows: a file, or a page of a PDF or AI document, at a pixel
// limit.
#ifndef QUORVANE_THUMBNAIL_REQUEST_H
#define QUORVANE_THUMBNAIL_REQUEST_H

#include <QString>
#include <string>

namespace quorvane {

struct ThumbnailRequest {
    // The file (an absolute path).
    std::string url;
    // The longest side in pixels the picture is loaded at.
    int pixelLimit = 100;
    // The page of a PDF or AI document, from 0; ignored for other files.
    int pageIndex = 0;
    // Render PDF and AI pages in print mode (the larger upscaling cap).
    bool fullPDFResolution = false;

    // The file, "#", the page in decimal, "#", "true" or "false" for print mode:
    // what identifies the picture apart from its size.
    QString loadKey() const;
    // The load key and the pixel limit: one decode.
    QString jobKey() const;

    bool operator==(const ThumbnailRequest&) const = default;
};

}  // namespace quorvane

#endif
