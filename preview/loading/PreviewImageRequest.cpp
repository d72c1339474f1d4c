#include "PreviewImageRequest.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "LoadPreviewImage.h"

namespace quorvane {

QImage PreviewImageRequest::load() const {
    return loadPreviewImage(url, maxPixelSize, fullResolution, pageIndex, printResolution);
}

void loadPreviewImageInBackground(const PreviewImageRequest& request, QObject* receiver,
                                  std::function<void(const QImage&)> done,
                                  PreviewImageRequest::Priority priority) {
    // The guard is made here, on the main thread, and read there only: the worker
    // merely carries it to the main thread with the result.
    QPointer<QObject> guard(receiver);
    const int poolPriority = priority == PreviewImageRequest::Priority::userInitiated ? 1 : 0;
    QThreadPool::globalInstance()->start(
        [request, guard = std::move(guard), done = std::move(done)]() mutable {
            QImage image = request.load();
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr) return;
            QMetaObject::invokeMethod(
                app,
                [guard = std::move(guard), done = std::move(done), image = std::move(image)] {
                    if (guard) done(image);
                },
                Qt::QueuedConnection);
        },
        poolPriority);
}

}  // namespace quorvane
