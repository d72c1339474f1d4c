#include "DroppedFiles.h"

#include <QFile>

namespace quorvane {

std::optional<std::string> fileURLPath(const QByteArray& data) {
    QUrl url = QUrl::fromEncoded(data.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    QString path = url.toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    return QFile::encodeName(path).toStdString();
}

void DroppedFiles::deliver(size_t position, const std::optional<QByteArray>& data) {
    if (!data) return;
    std::optional<std::string> path = fileURLPath(*data);
    if (!path) return;
    std::lock_guard<std::mutex> guard(lock_);
    entries_[position] = std::move(*path);
}

std::vector<std::string> DroppedFiles::orderedURLs() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> urls;
    urls.reserve(entries_.size());
    for (const auto& [position, path] : entries_) urls.push_back(path);
    return urls;
}

}  // namespace quorvane
