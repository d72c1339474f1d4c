/*
 * Keeps decoded pictures under a byte budget. The list holds the entries in order of use and the
 * index points into it, so both change together under the mutex. A stamp taken from the file's
 * metadata decides whether a found picture still matches its file.
 */
#include "ThumbnailCache.h"

#include <sys/stat.h>

namespace quorvane {

namespace {

// What an entry costs beyond its pixels (the key and the bookkeeping), so that
// null pictures are not free.
constexpr size_t kEntryOverheadBytes = 256;

}  // namespace

std::optional<ThumbnailFileStamp> ThumbnailFileStamp::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    ThumbnailFileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds in one number: 12 s and 5 ns become 12000000005.
    stamp.modifiedNanoseconds =
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
    return stamp;
}

std::optional<QImage> ThumbnailCache::find(const QString& key, const ThumbnailFileStamp& stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // A stale entry is left in place until insert replaces it or the budget pushes it out.
    if (!(it->second->stamp == stamp)) return std::nullopt;
    // splice moves the node without copying it, so the iterator held in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->image;
}

void ThumbnailCache::insert(const QString& key, const ThumbnailFileStamp& stamp, const QImage& image) {
    const size_t cost = static_cast<size_t>(image.sizeInBytes()) + kEntryOverheadBytes;
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->bytes;
        entries_.erase(it->second);
        index_.erase(it);
    }
    // Tested after the removal above, so the old picture is gone even when the new one is too
    // large to keep.
    if (cost > budget_) return;
    entries_.push_front(Entry{key, stamp, image, cost});
    index_[key] = entries_.begin();
    bytes_ += cost;
    // With a budget of 1000, null pictures cost 256 each: the fourth brings the sum to 1024, and
    // dropping the oldest leaves 768.
    while (bytes_ > budget_ && !entries_.empty()) {
        bytes_ -= entries_.back().bytes;
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

size_t ThumbnailCache::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t ThumbnailCache::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace quorvane
