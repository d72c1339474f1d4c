/*
 * Decodes thumbnails on a thread pool and answers clients on the loader's own thread. A request
 * joins the job with its key or makes one; pump picks waiting jobs, newest first, and start sends
 * them to workers, where run tries the cache before decoding. The result returns as a queued call
 * to finish, which answers the clients and pumps again. Workers leave the job lists and client map
 * alone, so these have no lock and callers must stay on the loader's thread. Clients are held as
 * raw pointers and must cancel before they are destroyed.
 */
#include "ThumbnailLoader.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "InputFormat.h"
#include "LoadPreviewImage.h"

namespace quorvane {

namespace {

QImage loadThumbnail(const ThumbnailRequest& r) {
    return loadPreviewImage(r.url, r.pixelLimit, false, r.pageIndex, r.fullPDFResolution);
}

bool isDocumentFile(const std::string& url) {
    const auto format = inputFormatFromPath(url);
    return format && isDocument(*format);
}

// Lowers the calling decoding thread's priority, once per thread (Linux gives
// each thread a niceness of its own).
void lowerThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, tid);
    // Only raises the niceness: a thread already at or above the constant is left as it is.
    if (now < ThumbnailLoader::kDecodeNiceness)
        ::setpriority(PRIO_PROCESS, tid, ThumbnailLoader::kDecodeNiceness);
}

}  // namespace

// An empty decode selects loadThumbnail, and a thread count below 1 becomes 1, since pump could
// otherwise start nothing.
ThumbnailLoader::ThumbnailLoader(Decode decode, int threads, size_t cacheBytes, QObject* parent)
    : QObject(parent),
      decode_(decode ? std::move(decode) : Decode(loadThumbnail)),
      threads_(std::max(1, threads)),
      cache_(std::make_shared<ThumbnailCache>(cacheBytes)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    pool_.setMaxThreadCount(threads_);
    pool_.setObjectName(QStringLiteral("thumbnails"));
}

ThumbnailLoader::~ThumbnailLoader() {
    // Workers share ownership of this flag and test it before touching the loader; waitForDone
    // below keeps the members valid for those already past the test.
    alive_->store(false);
    pool_.clear();
    // A decode under way ends first; its answer is then dropped with this object.
    pool_.waitForDone();
}

ThumbnailLoader& ThumbnailLoader::shared() {
    // The loader is deleted with the application, its parent; the QPointer then turns null, and a
    // later call makes a new one.
    static QPointer<ThumbnailLoader> loader;
    if (!loader) {
        loader = new ThumbnailLoader({}, kDecodeThreads, kCacheBytes, QCoreApplication::instance());
        loader->setStatsFile(qEnvironmentVariable(kStatsFileVariable));
    }
    return *loader;
}

void ThumbnailLoader::request(ThumbnailClient* client, const ThumbnailRequest& request) {
    // A client belongs to at most one job, so its earlier request is withdrawn first.
    cancel(client);
    const QString key = request.jobKey();
    std::shared_ptr<Job> job;
    // A running job takes further clients without a second decode, even when its earlier clients
    // have all cancelled.
    if (auto running = running_.find(key); running != running_.end()) {
        job = running.value();
    } else {
        auto waiting = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const std::shared_ptr<Job>& j) { return j->key == key; });
        if (waiting != pending_.end()) {
            job = *waiting;
            // Asked for again: now the newest.
            pending_.erase(waiting);
        } else {
            job = std::make_shared<Job>();
            job->request = request;
            job->key = key;
            job->document = isDocumentFile(request.url);
        }
        pending_.push_back(job);
    }
    job->clients.push_back(client);
    clients_[client] = job;
    pump();
}

void ThumbnailLoader::answer(const std::vector<ThumbnailClient*>& clients,
                             const std::function<void(ThumbnailClient*)>& call) {
    // A client answered may destroy another (a list rebuilt): that one cancels,
    // which takes it out of the answering set before its turn.
    answering_.insert(clients.begin(), clients.end());
    for (ThumbnailClient* c : clients) {
        // Zero means the client cancelled meanwhile: the pointer may dangle and must not be used.
        if (answering_.erase(c) == 0) continue;
        call(c);
    }
}

void ThumbnailLoader::cancel(ThumbnailClient* client) {
    answering_.erase(client);
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    std::shared_ptr<Job> job = it->second;
    clients_.erase(it);
    job->clients.erase(std::remove(job->clients.begin(), job->clients.end(), client), job->clients.end());
    // A job nobody waits for leaves the queue; one already running is not stopped, and its picture
    // can still go into the cache.
    if (job->clients.empty()) {
        auto waiting = std::find(pending_.begin(), pending_.end(), job);
        if (waiting != pending_.end()) pending_.erase(waiting);
    }
}

// Holds back only documents not yet started. Lifting the pause has to pump, or they would wait for
// the next request or finish.
void ThumbnailLoader::setDocumentsPaused(bool paused) {
    if (paused == documentsPaused_) return;
    documentsPaused_ = paused;
    if (!paused) pump();
}

void ThumbnailLoader::pump() {
    while (running_.size() < threads_ && !pending_.empty()) {
        // The newest job that may start now.
        auto chosen = pending_.end();
        // Walks from the back, the newest end. With image A, then documents B and C waiting and
        // another document running, C and B are passed over and A starts.
        for (auto it = pending_.end(); it != pending_.begin();) {
            --it;
            if ((*it)->document && (documentsPaused_ || documentsRunning_ > 0)) continue;
            chosen = it;
            break;
        }
        // Only held-back documents are waiting; finish or setDocumentsPaused will pump again.
        if (chosen == pending_.end()) return;
        std::shared_ptr<Job> job = *chosen;
        pending_.erase(chosen);

        // Only for clients that still want it; the others ask again when drawn.
        std::vector<ThumbnailClient*> away;
        // Collected first, because erasing from job->clients inside this loop would invalidate its
        // iterators.
        for (ThumbnailClient* c : job->clients) {
            if (!c->wantsThumbnail()) away.push_back(c);
        }
        for (ThumbnailClient* c : away) {
            clients_.erase(c);
            job->clients.erase(std::remove(job->clients.begin(), job->clients.end(), c), job->clients.end());
        }
        if (!away.empty()) {
            std::lock_guard<std::mutex> lock(statsMutex_);
            stats_.dropped += static_cast<int>(away.size());
        }
        answer(away, [&](ThumbnailClient* c) { c->thumbnailDropped(job->request); });
        // Everyone has lost interest, so the job ends here without a decode.
        if (job->clients.empty()) continue;
        start(std::move(job));
    }
}

void ThumbnailLoader::start(std::shared_ptr<Job> job) {
    running_.insert(job->key, job);
    if (job->document) ++documentsRunning_;
    QPointer<ThumbnailLoader> self(this);
    auto alive = alive_;
    const ThumbnailRequest request = job->request;
    const QString key = job->key;
    pool_.start([this, self, alive, job, request, key] {
        if (!alive->load()) return;
        bool fromCache = false;
        QImage image = run(request, key, fromCache);
        if (!alive->load()) return;
        // Returns to the loader's thread; being queued, the call is discarded if the loader is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [self, job, image, fromCache] {
                if (self) self->finish(job, image, fromCache);
            },
            Qt::QueuedConnection);
    });
}

QImage ThumbnailLoader::run(const ThumbnailRequest& request, const QString& key, bool& fromCache) {
    lowerThreadPriority();
    // The stamp before the decode: a file that changes meanwhile is loaded again.
    const auto stamp = ThumbnailFileStamp::of(request.url);
    // A file whose stamp cannot be taken is still decoded, but its result is not cached.
    if (stamp) {
        if (auto cached = cache_->find(key, *stamp)) {
            fromCache = true;
            return *cached;
        }
    }
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        // Counted before the decode, so that maxInFlight sees those that overlap; hits returned
        // above are counted in finish instead.
        ++stats_.decodes;
        ++stats_.inFlight;
        stats_.maxInFlight = std::max(stats_.maxInFlight, stats_.inFlight);
        ++stats_.decodesByKey[key];
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) ++stats_.decodesOnMainThread;
    }
    // Runs outside the lock, so that decodes can go on side by side.
    QImage image = decode_(request);
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        --stats_.inFlight;
    }
    // Null pictures are kept too: while the entry lasts, an unchanged file that gives none is not
    // decoded again.
    if (stamp) cache_->insert(key, *stamp, image);
    return image;
}

void ThumbnailLoader::finish(const std::shared_ptr<Job>& job, const QImage& image, bool fromCache) {
    // Removed before the clients are answered, so a new request for this key makes a new job
    // instead of joining a finished one.
    running_.remove(job->key);
    if (job->document) --documentsRunning_;
    if (fromCache) {
        std::lock_guard<std::mutex> lock(statsMutex_);
        ++stats_.cacheHits;
    }
    // A client answered may ask again at once: take the list first.
    const std::vector<ThumbnailClient*> clients = std::move(job->clients);
    job->clients.clear();
    for (ThumbnailClient* c : clients) clients_.erase(c);
    answer(clients, [&](ThumbnailClient* c) { c->thumbnailLoaded(job->request, image); });
    // A slot is free again, and a waiting document may now have its turn.
    pump();
    writeStats();
    emit decoded();
}

void ThumbnailLoader::writeStats() const {
    if (statsFile_.isEmpty()) return;
    // A copy taken under the lock, so the file is written without holding up the workers.
    const Stats s = stats();
    QJsonObject keys;
    for (const auto& [key, count] : s.decodesByKey) keys.insert(key, count);
    const QJsonObject json{{QStringLiteral("decodes"), s.decodes},
                           {QStringLiteral("inFlight"), s.inFlight},
                           {QStringLiteral("maxInFlight"), s.maxInFlight},
                           {QStringLiteral("decodesOnMainThread"), s.decodesOnMainThread},
                           {QStringLiteral("cacheHits"), s.cacheHits},
                           {QStringLiteral("dropped"), s.dropped},
                           {QStringLiteral("pending"), static_cast<int>(pending_.size())},
                           {QStringLiteral("running"), static_cast<int>(running_.size())},
                           {QStringLiteral("keys"), keys}};
    // QSaveFile replaces the target only on commit, so a reader does not find a half-written file.
    QSaveFile file(statsFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(json).toJson(QJsonDocument::Compact));
    file.commit();
}

ThumbnailLoader::Stats ThumbnailLoader::stats() const {
    std::lock_guard<std::mutex> lock(statsMutex_);
    return stats_;
}

}  // namespace quorvane
