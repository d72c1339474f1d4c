/*
 * Converts between file URLs and paths, keeping the percent-encoded form, which is plain ASCII, as
 * the only text in between.
 */
#include "LocalFileURL.h"

namespace quorvane {

std::string decodedPathBytes(const QUrl& url) {
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    return QByteArray::fromPercentEncoding(encoded).toStdString();
}

std::optional<std::string> localFilePath(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost")) return std::nullopt;
    std::string path = decodedPathBytes(url);
    // Tested after decoding because an escape such as %00 becomes a NUL only then.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

QUrl fileURLFromPath(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

}  // namespace quorvane
