// The one image decoder of the previews: a file on disk made into an image to
// display. Pages of PDF and AI documents are rasterised by the page renderer (Qt
// PDF); every other file goes through the image source that compression decodes
// with, so colour (to sRGB), CMYK, HEIC, AVIF and PSD composites look exactly as
// they were compressed.
#ifndef QV_PREVIEW_LOADPREVIEWIMAGE_H
#define QV_PREVIEW_LOADPREVIEWIMAGE_H

#include <QImage>
#include <string>

namespace quorvane {

// Decodes `url` (a file path) for display; a null image on any failure, with
// nothing logged: the caller shows its own message. The result is a new
// QImage::Format_ARGB32_Premultiplied image the caller owns, in sRGB.
//
// The path is chosen by the file name: a pdf or ai extension takes the document
// path, anything else (also an unknown extension) the image path.
//
// Documents: page `pageIndex` (from 0) is drawn by Qt PDF at the size
// previewPagePixelSize gives for the page as the renderer draws it (crop box,
// rotation applied): its longer side scaled to kPreviewFullPageSide with
// `fullResolution`, else to `maxPixelSize`, the scale capped at 2, or at 300/72
// with `printResolution`. Nothing for a file that is not a regular file, does not
// open (damaged, or locked by a password), a page out of range, or a page Qt PDF
// cannot draw.
//
// Images: image 0 of the file, turned upright by its EXIF orientation as
// compression turns it (never for PNG, whose stored pixels are what compression
// encodes). With `fullResolution` at its full size; otherwise scaled down so that
// its longer side is at most `maxPixelSize` (no bound when that is 0 or less).
// `pageIndex` and `printResolution` are ignored.
//
// Both paths check the declared size before allocating anything: a size past
// previewImageFits (the engine's image limits and a sheet's share of the memory
// budget) gives nothing.
//
// Synchronous and slow for large files: call it off the main thread (see
// loadPreviewImageInBackground). Calls share nothing; documents take the page
// renderer's process-wide lock only around each Qt PDF call.
QImage loadPreviewImage(const std::string& url, int maxPixelSize, bool fullResolution, int pageIndex,
                        bool printResolution);

}  // namespace quorvane

#endif
