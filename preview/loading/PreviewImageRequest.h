// One call of loadPreviewImage as a value, and the way to run it off the main
// thread: the zoom preview sheet and the queue thumbnails load through it.
#ifndef QV_PREVIEW_PREVIEWIMAGEREQUEST_H
#define QV_PREVIEW_PREVIEWIMAGEREQUEST_H

#include <QImage>
#include <functional>
#include <string>

class QObject;

namespace quorvane {

// The arguments of loadPreviewImage. The callers pass:
//   sheet, original or compressed image of an ordinary preview: {path, 0, true, page, false}
//   sheet, original image of a merged-PDF page:                 {path, 4096, false, page, false}
//   sheet, compressed image of a merged-PDF page:               {path, 4096, false, page, true}
//   queue thumbnail: {path, the thumbnail's pixel limit, false, its page, its full-PDF-resolution flag}
struct PreviewImageRequest {
    std::string url;
    int maxPixelSize = 0;
    bool fullResolution = false;
    int pageIndex = 0;
    bool printResolution = false;

    // loadPreviewImage with these arguments (synchronous: not on the main thread).
    QImage load() const;

    // How urgent a background load is: what the user waits for (the sheet), or work
    // the user does not wait for (thumbnails).
    enum class Priority { userInitiated, utility };

    bool operator==(const PreviewImageRequest&) const = default;
};

// Runs request.load() on a worker thread of the global thread pool and then, on
// the main thread, calls done with the image (null when nothing loaded), unless
// `receiver` has been destroyed by then, in which case the image is dropped.
// `receiver` must live on the main thread. Cancelling is the caller's affair: it
// compares the request it is still waiting for with the one that answered.
void loadPreviewImageInBackground(
    const PreviewImageRequest& request, QObject* receiver, std::function<void(const QImage&)> done,
    PreviewImageRequest::Priority priority = PreviewImageRequest::Priority::userInitiated);

}  // namespace quorvane

#endif
