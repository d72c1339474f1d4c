/*
 * Converts between path bytes and hand-off URLs without passing through text decoding.
 */
#include "HandoffURL.h"

namespace quorvane {

QByteArray HandoffURL::make(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    // "/" stays as it is, while "/a b" becomes "/a%20b".
    return QByteArray(kScheme) + "://" + kHost + bytes.toPercentEncoding("/");
}

std::optional<std::string> HandoffURL::path(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String(kScheme) || url.host() != QLatin1String(kHost))
        return std::nullopt;
    // FullyEncoded keeps the escapes, so the bytes are decoded here and not read as UTF-8 by QUrl.
    const std::string path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    // The size test comes first, so front is never called on an empty string.
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace quorvane
