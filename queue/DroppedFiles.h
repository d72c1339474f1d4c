// The items of one drop onto the queue list. Each item delivers its file URL on
// its own time and thread; DroppedFiles collects the answers by drop position so
// that the import sees them in drop order, whatever order they arrived in.
#ifndef QUORVANE_DROPPED_FILES_H
#define QUORVANE_DROPPED_FILES_H

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// One dropped item.
class DropItemProvider {
  public:
    virtual ~DropItemProvider() = default;
    // Asks for the item's file URL in its encoded form ("file:///a/b.png").
    // completion is called once, from any thread, with the data or nothing; an
    // item that answers later keeps itself alive until it has answered.
    virtual void loadFileURL(std::function<void(std::optional<QByteArray> data)> completion) = 0;
};

// An item whose URL is known at once (the URLs of a Qt drop's mime data).
class FileURLDropItem : public DropItemProvider {
  public:
    explicit FileURLDropItem(QUrl url) : url_(std::move(url)) {}
    void loadFileURL(std::function<void(std::optional<QByteArray> data)> completion) override {
        completion(url_.toEncoded());
    }

  private:
    QUrl url_;
};

// The local path (bytes) of a file URL's encoded form, by localFilePath; nothing
// when the data is not a valid URL or localFilePath refuses it.
std::optional<std::string> fileURLPath(const QByteArray& data);

class DroppedFiles {
  public:
    // Records what the item at drop position i delivered; data that is not a file
    // URL is left out. Safe from any thread.
    void deliver(size_t position, const std::optional<QByteArray>& data);
    // The delivered paths by drop position, ascending.
    std::vector<std::string> orderedURLs() const;

  private:
    mutable std::mutex lock_;
    std::map<size_t, std::string> entries_;
};

}  // namespace quorvane

#endif
