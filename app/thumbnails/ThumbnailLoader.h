// Loads the pictures of thumbnails (queue rows, the preview pane) off the main
// thread, a bounded number at a time.
//
// The previews' loader decodes a file in full before it scales it down, so each
// decode of a large photo takes its full-size pixels for a moment: decodes run on
// a pool of their own of kDecodeThreads threads, at a lowered priority, never
// more at once. Requests wait on the main thread, newest first (what the user
// looks at now); one for a picture already being loaded joins that load; a
// request whose thumbnails have all gone away, or are no longer on screen, is
// dropped before it starts (a thumbnail asks again when it is drawn). Pictures
// are kept in a small cache by job key and the file's stamp, so a thumbnail made
// again shows its picture without a decode.
//
// PDF and AI pages take the page renderer's process-wide lock. One page at a time
// is loaded, and none while the documents are paused (the window pauses them while
// a batch exports a document's pages, which needs that lock page after page).
//
// Main thread, but for the decode itself.
#ifndef QUORVANE_THUMBNAIL_LOADER_H
#define QUORVANE_THUMBNAIL_LOADER_H

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ThumbnailCache.h"
#include "ThumbnailRequest.h"

namespace quorvane {

// What waits for a picture: a thumbnail view.
class ThumbnailClient {
  public:
    virtual ~ThumbnailClient() = default;
    // Whether the client still wants its picture now (it is on screen).
    virtual bool wantsThumbnail() const = 0;
    // The picture of the request it asked for (null: the file gives none).
    virtual void thumbnailLoaded(const ThumbnailRequest& request, const QImage& image) = 0;
    // Its request was dropped before it started: it asks again when it wants to.
    virtual void thumbnailDropped(const ThumbnailRequest& request) = 0;
};

class ThumbnailLoader : public QObject {
    Q_OBJECT
  public:
    // Decodes at once; the full-size pixels of a 24-megapixel photo take about
    // 100 MB while it is scaled down.
    static constexpr int kDecodeThreads = 2;
    // The cache: rows at 100 pixels take some 40 KB each, the pane at 1600 pixels
    // some 10 MB.
    static constexpr size_t kCacheBytes = 64u * 1024 * 1024;
    // The niceness of the decoding threads (0 normal, 19 lowest).
    static constexpr int kDecodeNiceness = 10;

    // Makes a picture; called on a decoding thread.
    using Decode = std::function<QImage(const ThumbnailRequest&)>;

    // What the loader has done, for the tests and the diagnostics.
    struct Stats {
        int decodes = 0;              // decodes run
        int inFlight = 0;             // decodes running now
        int maxInFlight = 0;          // the most that ran at once
        int decodesOnMainThread = 0;  // decodes that ran on the main thread (never)
        int cacheHits = 0;            // requests answered from the cache
        int dropped = 0;              // requests dropped before they started
        std::map<QString, int> decodesByKey;
    };

    // `decode` defaults to the previews' loader; `threads` decodes at once.
    explicit ThumbnailLoader(Decode decode = {}, int threads = kDecodeThreads,
                             size_t cacheBytes = kCacheBytes, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // The loader of the process (made on first use, owned by the application).
    static ThumbnailLoader& shared();

    // Asks for `request`'s picture for `client`, which is answered through its
    // interface on the main thread, once, unless it cancels first. A client has at
    // most one request: a new one replaces the old.
    void request(ThumbnailClient* client, const ThumbnailRequest& request);
    // Forgets the client's request (a client calls this before it goes away).
    void cancel(ThumbnailClient* client);

    // While paused, no PDF or AI page starts loading; they wait.
    void setDocumentsPaused(bool paused);
    bool documentsPaused() const { return documentsPaused_; }

    Stats stats() const;
    // Writes the stats as JSON to `path` after every answer ({"decodes",
    // "inFlight", "maxInFlight", "decodesOnMainThread", "cacheHits", "dropped",
    // "pending", "keys": {job key: decodes}}), replacing the file each time; empty:
    // no file. The shared loader writes to $QUORVANE_THUMBNAIL_STATS when it is set.
    void setStatsFile(const QString& path) { statsFile_ = path; }
    static constexpr const char* kStatsFileVariable = "QUORVANE_THUMBNAIL_STATS";
    // Requests waiting to start, and loads under way.
    int pending() const { return static_cast<int>(pending_.size()); }
    int running() const { return static_cast<int>(running_.size()); }

  signals:
    // A decode finished (after its clients were answered).
    void decoded();

  private:
    struct Job {
        ThumbnailRequest request;
        QString key;
        bool document = false;
        std::vector<ThumbnailClient*> clients;
    };
    void pump();
    void start(std::shared_ptr<Job> job);
    void finish(const std::shared_ptr<Job>& job, const QImage& image, bool fromCache);
    QImage run(const ThumbnailRequest& request, const QString& key, bool& fromCache);
    void answer(const std::vector<ThumbnailClient*>& clients,
                const std::function<void(ThumbnailClient*)>& call);
    void writeStats() const;

    Decode decode_;
    int threads_;
    QThreadPool pool_;
    std::shared_ptr<ThumbnailCache> cache_;
    // Waiting jobs, oldest first; the newest is started first.
    std::deque<std::shared_ptr<Job>> pending_;
    QHash<QString, std::shared_ptr<Job>> running_;
    std::map<ThumbnailClient*, std::shared_ptr<Job>> clients_;
    // Clients being answered now.
    std::set<ThumbnailClient*> answering_;
    int documentsRunning_ = 0;
    QString statsFile_;
    bool documentsPaused_ = false;

    mutable std::mutex statsMutex_;
    Stats stats_;
    // Shared with the decoding threads, which may outlive a job's clients.
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace quorvane

#endif
