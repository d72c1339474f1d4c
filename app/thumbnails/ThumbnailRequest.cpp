/*
 * Builds the text keys of a request; the job key extends the load key, so a new size alters just
 * the former.
 */
#include "ThumbnailRequest.h"

namespace quorvane {

QString ThumbnailRequest::loadKey() const {
    return QString::fromStdString(url) + QLatin1Char('#') + QString::number(pageIndex) + QLatin1Char('#') +
           (fullPDFResolution ? QStringLiteral("true") : QStringLiteral("false"));
}

QString ThumbnailRequest::jobKey() const {
    return loadKey() + QLatin1Char('@') + QString::number(pixelLimit);
}

}  // namespace quorvane
