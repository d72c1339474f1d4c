/*
 * Collects the local paths of dropped files under the position given for each, with a lock
 * guarding the entries that deliver and orderedURLs share.
 */
#include "DroppedFiles.h"

#include "LocalFileURL.h"

namespace quorvane {

std::optional<std::string> fileURLPath(const QByteArray& data) {
    return localFilePath(QUrl::fromEncoded(data.trimmed(), QUrl::StrictMode));
}

void DroppedFiles::deliver(size_t position, const std::optional<QByteArray>& data) {
    if (!data) return;
    std::optional<std::string> path = fileURLPath(*data);
    // Data that yields no local path leaves no entry, so orderedURLs may return fewer paths than
    // were delivered.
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
