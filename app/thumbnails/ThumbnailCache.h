// The pictures thumbnails have loaded, kept so that a row made again (the queue
// list rebuilt, a row scrolled back into view, the pane refocused) shows its
// picture at once instead of decoding the file again.
#ifndef QUORVANE_THUMBNAIL_CACHE_H
#define QUORVANE_THUMBNAIL_CACHE_H

#include <QImage>
#include <QString>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvane {

// What the file was when its picture was made: a picture is good only for the
// same device, inode, size and modification time (nanoseconds), so a file
// replaced or rewritten in place loads again.
struct ThumbnailFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const ThumbnailFileStamp&) const = default;

    // The stamp of the file at `path` (following links); none when it cannot be read.
    static std::optional<ThumbnailFileStamp> of(const std::string& path);
};

// Least recently used pictures up to a byte budget, by job key and stamp. Safe
// from several threads.
class ThumbnailCache {
  public:
    explicit ThumbnailCache(size_t budgetBytes) : budget_(budgetBytes) {}

    // The picture of `key` made from the file as `stamp` says; none when there is
    // none, or it was made from another state of the file.
    std::optional<QImage> find(const QString& key, const ThumbnailFileStamp& stamp);
    // Keeps a picture (a null one too: the file gives none), dropping the least
    // recently used ones beyond the budget. A picture larger than the whole budget
    // is not kept.
    void insert(const QString& key, const ThumbnailFileStamp& stamp, const QImage& image);

    size_t bytes() const;
    size_t count() const;

  private:
    struct Entry {
        QString key;
        ThumbnailFileStamp stamp;
        QImage image;
        size_t bytes = 0;
    };
    mutable std::mutex mutex_;
    size_t budget_;
    size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> index_;
};

}  // namespace quorvane

#endif
